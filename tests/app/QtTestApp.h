// One QApplication for a widget test executable, created before the first test.
#pragma once
#include "TestUtil.h"

#include "platform/Fonts.h"
#include "platform/Profile.h"

#include <QApplication>
#include <QFile>
#include <gtest/gtest.h>

namespace qbtest {

// A file's bytes, empty when it cannot be read.
inline QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class QtAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Settings and the documents folder go to a folder of the test run, never the user's.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((m_home.path() / "config").string()));
        qputenv("HOME", QByteArray::fromStdString(m_home.path().string()));
        qb::Profile::reset();
        static int argc = 1;
        static char name[] = "qbtest";
        static char *argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
        qb::installFontSubstitutions();
    }
    void TearDown() override
    {
        delete m_app;
        m_app = nullptr;
    }

private:
    TempDir m_home;
    QApplication *m_app = nullptr;
};

inline ::testing::Environment *const kQtAppEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

} // namespace qbtest
