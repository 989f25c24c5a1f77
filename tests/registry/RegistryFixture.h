#pragma once
// Each test gets a registry database of its own inside the private home.
#include "TestEnvironment.h"

#include <QDir>
#include <QUuid>
#include <gtest/gtest.h>

class RegistryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Folder = testsupport::PrivateHome() + QStringLiteral("/reg-") +
                   QUuid::createUuid().toString(QUuid::WithoutBraces);
        QDir().mkpath(m_Folder);
        m_Path = m_Folder + QStringLiteral("/registry.db");
        qputenv("TARNWELL_REGISTRY", m_Path.toLocal8Bit());
    }
    QString m_Folder;
    QString m_Path;
};
