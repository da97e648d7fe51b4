// The designer's own windows of saving and opening a project speak the
// chosen language, German and English: the progress window while a project is
// saved and while it is opened, and the question shown when a picture of the
// opened project is gone. The program is started through its start path; the
// windows are read as they come up (painted into a device that keeps the drawn
// texts): each key's text is drawn and no drawn text is a key's name.
#include "QtTestApp.h"
#include "WindowTexts.h"
#include "pages/DocFixture.h"

#include "app/DrelmoApp.h"
#include "app/MainFrame.h"
#include "app/ProgramSeams.h"
#include "document/DrelmoDoc.h"
#include "panels/PicListForm.h"
#include "platform/FileDialog.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "view/DrelmoView.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <map>

using namespace qbtest;

namespace {

// Reads every progress window and message box while it is up; a message box
// is answered with OK once read, any other modal window is closed.
class WindowReader : public QObject {
public:
    std::map<QString, QStringList> drawn; // by window class, everything drawn while it was up
    QStringList questions;               // the message boxes' texts, in order

    WindowReader()
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, &WindowReader::poll);
        m_timer.start();
    }
    void poll()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || w->property("qbRead").toBool())
                continue;
            const QString kind = QLatin1String(w->metaObject()->className());
            if (kind == QLatin1String("CProgressWnd")) {
                drawn[kind] << drawnTexts(*w) << w->windowTitle(); // read again on every tick: its text changes
            } else if (auto *box = qobject_cast<QMessageBox *>(w)) {
                w->setProperty("qbRead", true);
                drawn[kind] << drawnTexts(*w) << w->windowTitle();
                questions << box->text();
                QPointer<QMessageBox> p(box);
                QTimer::singleShot(0, this, [p] {
                    if (p)
                        p->accept();
                });
            } else if (w->isModal()) {
                w->setProperty("qbRead", true);
                QPointer<QWidget> p(w);
                QTimer::singleShot(0, this, [p] {
                    if (auto *d = qobject_cast<QDialog *>(p.data()))
                        d->reject();
                    else if (p)
                        p->close();
                });
            }
        }
    }

private:
    QTimer m_timer;
};

class DesignerWindowTexts : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Assistent"), QStringLiteral("0"));
    }
    void TearDown() override
    {
        qb::setFileDialogHandler(nullptr);
        qb::setMessageHandler(nullptr);
        DocTest::TearDown();
    }
};

TEST_F(DesignerWindowTexts, SavingOpeningAndTheMissingPictureQuestion)
{
    const struct {
        const char *folder;
        int id;
    } languages[] = {{"Deutsch", 1031}, {"English", 2057}};
    for (const auto &lang : languages) {
        SCOPED_TRACE(lang.folder);
        ASSERT_TRUE(qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), lang.id));
        const QString folder = qpath(std::string("bilder-") + lang.folder);
        const QString project = qpath(std::string("fehlt-") + lang.folder + ".qgb");
        QDir().mkpath(folder);
        QImage img(900, 600, QImage::Format_RGB32);
        img.fill(QColor(30, 90, 160));
        const QString picture = folder + QStringLiteral("/urlaub.jpg");
        ASSERT_TRUE(img.save(picture, "JPEG", 80));

        // A book with one picture, saved.
        std::map<QString, QStringList> saving;
        QString pictureShown;
        {
            CDrelmoApp app;
            ASSERT_TRUE(qb::startProgram(app, {QStringLiteral("/buch")}, true));
            CDrelmoDoc &doc = *app.Document();
            ASSERT_EQ(doc.m_pTexts->LanguageFolder(doc.m_nLanguage), QString::fromLatin1(lang.folder));
            doc.m_bWarnings = false;
            auto *view = qobject_cast<CDrelmoView *>(static_cast<CMainFrame *>(app.MainWindow())->InnerSplitter().GetPane(0, 0));
            ASSERT_TRUE(view);
            view->GoToPage(2);
            doc.m_strPictureFolder = folder;
            doc.m_folderPictures = {QStringLiteral("urlaub.jpg")};
            doc.m_bDragPicture = true;
            doc.m_nDragPicture = 0;
            QMimeData data;
            data.setData(QLatin1String(CPicListForm::kPictureMimeType), "0");
            const QPoint at =
                view->Mapping().ToDeviceF(QPointF(doc.m_nPageWidth / 4.0, doc.m_nPageHeight / 2.0)).toPoint();
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view, &enter);
            QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view, &drop);
            ASSERT_EQ(doc.m_usedPictures, QStringList{picture});

            qb::setFileDialogHandler([&](const qb::FileDialogRequest &) { return project; });
            WindowReader reader;
            ASSERT_TRUE(app.OnFileSave());
            saving = reader.drawn;
            static_cast<CMainFrame *>(app.MainWindow())->close();
            const CLanguageTexts &t = *doc.m_pTexts;
            ASSERT_FALSE(saving[QStringLiteral("CProgressWnd")].isEmpty()) << "saving shows its progress";
            const QStringList &shown = saving[QStringLiteral("CProgressWnd")];
            for (TextKey key : {TextKey::progressedSave, TextKey::progressedwait, TextKey::ButtonCancel})
                EXPECT_TRUE(wasDrawn(shown, t.Text(key)))
                    << kTextKeys[int(key)].key << " = \"" << t.Text(key).toStdString() << "\" not among "
                    << shown.join(" | ").toStdString();
            EXPECT_EQ(KeyNameCheck(t).keyNamesIn(shown), QStringList());
        }
        // The picture and the project's copy of it are gone.
        ASSERT_TRUE(QFile::remove(picture));
        QDir(qpath(std::string("fehlt-") + lang.folder)).removeRecursively();

        // Opened again: the progress of the opening and the question for the picture.
        WindowReader reader;
        qb::setFileDialogHandler([](const qb::FileDialogRequest &) { return QString(); }); // no new place chosen
        CDrelmoApp app;
        qb::startProgram(app, {project}, true);
        CDrelmoDoc *doc = app.Document();
        ASSERT_TRUE(doc && doc->m_pTexts);
        const CLanguageTexts &t = *doc->m_pTexts;
        const QStringList &progress = reader.drawn[QStringLiteral("CProgressWnd")];
        for (TextKey key : {TextKey::progressedLoad, TextKey::progressedwait, TextKey::ButtonCancel})
            EXPECT_TRUE(wasDrawn(progress, t.Text(key)))
                << kTextKeys[int(key)].key << " = \"" << t.Text(key).toStdString() << "\" not among "
                << progress.join(" | ").toStdString();
        EXPECT_EQ(KeyNameCheck(t).keyNamesIn(progress), QStringList());

        const QStringList &question = reader.drawn[QStringLiteral("QMessageBox")];
        ASSERT_FALSE(reader.questions.isEmpty()) << "the missing picture is asked for";
        EXPECT_TRUE(wasDrawn(question, t.Text(TextKey::MessagesStrings46))) << question.join(" | ").toStdString();
        EXPECT_TRUE(reader.questions[0].contains(QStringLiteral("urlaub.jpg"))) << reader.questions[0].toStdString();
        EXPECT_FALSE(reader.questions[0].contains(QLatin1String("%s")));
        EXPECT_EQ(KeyNameCheck(t).keyNamesIn(question), QStringList());
        if (app.MainWindow())
            static_cast<CMainFrame *>(app.MainWindow())->close();
    }
}

} // namespace
