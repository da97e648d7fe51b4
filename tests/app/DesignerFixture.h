// The designer started on its own start path for a test: the shipped data, a
// temporary home, no product wizard, message boxes recorded and answered OK,
// and the main window with its page view shown. The window is closed and the
// program ended after each test.
#pragma once
#include "pages/DocFixture.h"

#include "app/DrelmoApp.h"
#include "app/MainFrame.h"
#include "app/ProgramSeams.h"
#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "view/DrelmoView.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QStringList>
#include <QTest>

#include <memory>

namespace qbtest {

// A folder of `count` small photos of different colours, "bild00.jpg" on, as a
// user's picture folder; what was there before goes. Returns the folder.
inline QString makePictures(const QString &folder, int count)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        QImage img(400, 300, QImage::Format_RGB32);
        img.fill(QColor::fromHsv((i * 40) % 360, 180, 200));
        img.save(QStringLiteral("%1/bild%2.jpg").arg(folder).arg(i, 2, 10, QLatin1Char('0')));
    }
    return folder;
}

class DesignerTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Assistent"), QStringLiteral("0"));
    }
    void TearDown() override
    {
        if (m_app && frame())
            frame()->close();
        m_app.reset();
        qb::setMessageHandler(nullptr);
        DocTest::TearDown();
    }
    // The program started with these arguments, its window exposed.
    void startDesigner(const QStringList &args)
    {
        m_app = std::make_unique<CDrelmoApp>();
        ASSERT_TRUE(qb::startProgram(*m_app, args, true));
        // Taken before the event loop runs again: what waiting for the window
        // below lets finish is not counted.
        m_picturesOutstandingAtStart = m_app->Document() ? m_app->Document()->PicturesOutstanding() : 0;
        qb::setMessageHandler([this](const qb::MsgRequest &r) {
            m_messages << r.text;
            return qb::MsgResult::Ok;
        });
        m_view = qobject_cast<CDrelmoView *>(frame()->InnerSplitter().GetPane(0, 0));
        ASSERT_TRUE(m_view);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame()));
    }
    CMainFrame *frame() const { return static_cast<CMainFrame *>(m_app->MainWindow()); }
    CDrelmoDoc &doc() const { return *m_app->Document(); }
    CPictureObjList &page() const { return *doc().m_pages[size_t(doc().m_nCurrentPage)]; }

    std::unique_ptr<CDrelmoApp> m_app;
    CDrelmoView *m_view = nullptr;
    QStringList m_messages;
    // The pictures still loading when the program had put up its window.
    int m_picturesOutstandingAtStart = 0;
};

} // namespace qbtest
