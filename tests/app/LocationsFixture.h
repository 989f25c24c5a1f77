#pragma once
// The main window with two destination folders beside its target folder,
// "Cars" and "Keep", and a way to store location entries for them in the
// registry before the window starts.
#include "MainWindowFixture.h"
#include "app/fileactions/LocationMenus.h"

class LocationsFixture : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        m_X = m_Dir.path() + QStringLiteral("/Cars");
        m_Y = m_Dir.path() + QStringLiteral("/Keep");
        QDir().mkpath(m_X);
        QDir().mkpath(m_Y);
    }
    static void StoreLocation(const QString& folder, char hotKey)
    {
        FullRegistry::SetRegValue(FullRegistry::HKEY_CURRENT_USER, fileactions::LocationMenus::MenusKey(),
                                  folder, QString::number(int(hotKey)));
    }

    QString m_X, m_Y;
};
