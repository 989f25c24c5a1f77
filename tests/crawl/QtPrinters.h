/*
 * Quotes strings and byte arrays for GoogleTest, which finds PrintTo in the global namespace of
 * these types, and cuts arrays after 200 bytes.
 */
#pragma once
// Readable Qt values in GoogleTest failure messages.
#include <QByteArray>
#include <QString>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << '"' << (bytes.size() > 200 ? bytes.left(200).toStdString() + "..." : bytes.toStdString()) << '"';
}
