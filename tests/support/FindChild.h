#pragma once
// Finding a window's controls by their object names in tests.
#include <QObject>
#include <QString>

#include <gtest/gtest.h>

namespace testsupport {

// The child of `parent` named `name`; a missing one fails the test.
template <typename T> T* Child(const QObject* parent, const QString& name)
{
    T* child = parent ? parent->findChild<T*>(name) : nullptr;
    EXPECT_NE(child, nullptr) << name.toStdString();
    return child;
}

template <typename T> T* Child(const QObject* parent, const char* name)
{
    return Child<T>(parent, QString::fromLatin1(name));
}

} // namespace testsupport
