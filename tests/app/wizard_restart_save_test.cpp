// Bearbeiten > Assistent… on an opened book, then Ctrl+S typed on the main
// window. A restart the user agreed to makes a new book: it has no file, the
// title says so, and Save asks for a name instead of writing the new book over
// the one that was open (a 120-page book became an empty one that way). A
// restart the user declined leaves the book and its file as they were.
#include "DesignerWindow.h"
#include "ModalDriver.h"

#include "app/Warnungen.h"

#include "platform/CommandTarget.h"
#include "platform/FileDialog.h"
#include "wizards/WizardSheet.h"

#include <QFile>
#include <QMenu>
#include <QMenuBar>

#include <deque>

namespace {

class WizardRestartSave : public qbtest::DesignerWindow {
protected:
    void TearDown() override
    {
        qb::setFileDialogHandler(nullptr);
        qbtest::DesignerWindow::TearDown();
    }
    // The questions answered from the list, then confirmed; the file dialogs
    // recorded and cancelled.
    void answerWith(std::deque<qb::MsgResult> answers)
    {
        m_answers = std::move(answers);
        m_dialogs.clear();
        qb::setMessageHandler([this](const qb::MsgRequest &r) {
            m_messages << r.text;
            if (m_answers.empty())
                return qb::MsgResult::Ok;
            const qb::MsgResult a = m_answers.front();
            m_answers.pop_front();
            return a;
        });
        qb::setFileDialogHandler([this](const qb::FileDialogRequest &r) {
            m_dialogs.push_back(r);
            return QString();
        });
    }
    // A command chosen from its menu with two clicks: the menu's title on the
    // menu bar, then the entry in the menu that opens.
    void chooseFromMenu(int command)
    {
        QAction *entry = frame()->Action(command);
        ASSERT_TRUE(entry);
        ASSERT_TRUE(QTest::qWaitFor([entry] { return entry->isEnabled(); }, 5000));
        QMenuBar *bar = frame()->menuBar();
        QAction *title = nullptr;
        for (QAction *a : bar->actions())
            if (a->menu() && a->menu()->actions().contains(entry))
                title = a;
        ASSERT_TRUE(title);
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier,
                          bar->mapTo(frame(), bar->actionGeometry(title).center()));
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_TRUE(QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }, 5000))
            << "the menu opened";
        ASSERT_EQ(menu, title->menu());
        QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(entry).center());
    }
    // A click on a button at its point of the window it lies in, the mouse
    // button held a moment.
    static void clickAt(QWidget *window, QAbstractButton *button)
    {
        const QPoint at = window->mapFromGlobal(button->mapToGlobal(button->rect().center()));
        QTest::mousePress(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(20);
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    }
    void typeCtrlS()
    {
        frame()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame()));
        QTest::keyClick(window(), Qt::Key_S, Qt::ControlModifier);
        QApplication::processEvents();
    }
    static QByteArray bytesOf(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    std::deque<qb::MsgResult> m_answers;
    std::vector<qb::FileDialogRequest> m_dialogs;
};

} // namespace

TEST_F(WizardRestartSave, ANewBookFromTheWizardIsNeverSavedOverTheOpenedOne)
{
    // A book of photos on three pages, as the wizard generates it.
    const QString pictures = qbtest::makePictures(qpath("fotos"), 5);
    const QString project = qpath("Reise.qgb");
    const auto made = qbtest::run("QUENBROOK_HOME=" + qbtest::shellQuote(qbtest::shippedData().toStdString()) + " " +
                                  qbtest::qbtool() + " generate book " + qbtest::shellQuote(pictures.toStdString()) +
                                  " " + qbtest::shellQuote(project.toStdString()) + " --today 2026-03-15 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.out;
    const QByteArray book = bytesOf(project);
    ASSERT_FALSE(book.isEmpty());

    struct Case {
        const char *what;
        std::deque<qb::MsgResult> answers; // start the wizard? save the current project first?
        bool newBook;
    };
    const Case cases[] = {
        {"restarted, not saved first", {qb::MsgResult::Yes, qb::MsgResult::No}, true},
        {"restarted, saved first", {qb::MsgResult::Yes, qb::MsgResult::Yes}, true},
        {"not restarted", {qb::MsgResult::No}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QFile::remove(project));
        qbtest::writeFile(project.toStdString(), book.toStdString());
        ASSERT_NO_FATAL_FAILURE(start(QStringList{project}));
        const QString appTitle = QLatin1String(CDrelmoDoc::kAppTitle);
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame()->windowTitle() == QStringLiteral("Reise.qgb - ") + appTitle; }, 5000))
            << frame()->windowTitle().toStdString();
        ASSERT_GT(doc().m_pages[1]->GetCount(), 0);

        answerWith(c.answers);
        qbtest::ModalDriver driver;
        // The user leaves the wizard with its Cancel button and confirms leaving.
        driver.then("CAssisten_Buch", [](QWidget *w) {
            auto *sheet = static_cast<CWizardSheet *>(w);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
            clickAt(sheet, sheet->Button(CWizardSheet::kIdCancel));
            // Confirming the question whether to leave ends the sheet.
            if (!QTest::qWaitFor([sheet] { return sheet->IsEnded(); }, 10000)) {
                ADD_FAILURE() << "Cancel did not leave the wizard";
                sheet->EndSheet(CWizardSheet::kResultCancel);
            }
        });
        // Leaving is confirmed.
        driver.then("CWarnungen2", [](QWidget *w) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
            clickAt(w, static_cast<CWarnungen2 *>(w)->OkButton());
        });
        ASSERT_NO_FATAL_FAILURE(chooseFromMenu(ID_WIZARD));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !QApplication::activeModalWidget(); }, 10000));
        EXPECT_EQ(driver.saw("CAssisten_Buch"), c.newBook) << driver.seen.join(',').toStdString();
        EXPECT_TRUE(m_answers.empty()) << "every question asked";
        EXPECT_TRUE(m_dialogs.empty()) << "the save before the restart writes the opened book's own file";
        EXPECT_EQ(bytesOf(project), book) << "the opened book, or nothing, went into its file";

        const QString title = c.newBook ? appTitle : QStringLiteral("Reise.qgb - ") + appTitle;
        EXPECT_TRUE(QTest::qWaitFor([&] { return frame()->windowTitle() == title; }, 5000))
            << frame()->windowTitle().toStdString();

        ASSERT_NO_FATAL_FAILURE(typeCtrlS());
        if (c.newBook) {
            EXPECT_EQ(m_dialogs.size(), 1u) << "Save asks where the new book goes";
            if (!m_dialogs.empty()) {
                EXPECT_TRUE(m_dialogs[0].save);
                EXPECT_NE(QFileInfo(m_dialogs[0].initialName).fileName(), QStringLiteral("Reise.qgb"));
            }
        } else {
            EXPECT_TRUE(m_dialogs.empty()) << "the opened book is saved where it came from";
            EXPECT_TRUE(QTest::qWaitFor([&] { return !doc().IsModified(); }, 2000));
        }
        // Cancelled: the opened book's file is as it was; saved in place: it is the same book.
        EXPECT_EQ(bytesOf(project).size(), book.size());
        EXPECT_TRUE(bytesOf(project) == book);
        frame()->close();
        m_app.reset();
    }
}
