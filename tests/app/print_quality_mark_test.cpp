// The print-quality mark of a photo stretched over a whole poster or canvas,
// as a user meets it in the running designer: the poster made through its
// start dialog, a 4000 x 3000 photo of the picture list let go on the page,
// the question whether it fills the page answered "Ja" in its window, the
// mark read off the page and the warnings that came counted; then the
// project saved with Ctrl+S, the program started again and the project
// opened from the File menu's list of recent files, where the page must show
// the same mark. The photo's own size said "good" at the drop, while the
// reading of the project rated the page it was stretched over.
#include "DesignerWindow.h"
#include "ModalDriver.h"
#include "QtTestApp.h"

#include "app/Warnungen.h"
#include "panels/DlgFormatPoster.h"
#include "panels/PicListForm.h"
#include "platform/FileDialog.h"
#include "platform/LanguageTexts.h"

#include <QComboBox>
#include <QFileInfo>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScopeGuard>

namespace {

// The poster kinds and formats as the shipped catalogue lists them.
const struct Product {
    const char *name;
    int kindPlace;       // place of the kind in the start dialog's kind list
    const char *format;  // the format's entry in its list, German and English
    const char *formatEnglish;
    int pageHeight;      // page units
    QColor mark;         // the mark's colour: red poor, yellow fair
    bool warns;          // the poor-quality warning comes at the drop
} kProducts[] = {
    // 11811 units over 3000 pixels: 3.9 a pixel
    {"canvas 60x90", 1, "Leinwand 60x90", "Canvas 60x90", 11811, QColor(215, 40, 40), true},
    // 5315 units over 3000 pixels: 1.8 a pixel
    {"poster 30x45", 0, "Poster 30x45", "Poster 30x45", 5315, QColor(240, 190, 30), false},
};

const struct {
    const char *name;
    int id;
} kProgramLanguages[] = {{"German", 1031}, {"English", 2057}};

class PrintQualityMark : public qbtest::DesignerWindow {
protected:
    void SetUp() override
    {
        DesignerWindow::SetUp();
        m_folder = qpath("fotos");
        QDir().mkpath(m_folder);
        QImage photo(4000, 3000, QImage::Format_RGB32);
        photo.fill(QColor(70, 120, 170));
        ASSERT_TRUE(photo.save(m_folder + QStringLiteral("/urlaub.jpg"), "JPEG", 85));
        // The folder the picture list showed last time: it shows it again.
        qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), m_folder);
        qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Warnungen"), QStringLiteral("1"));
    }
    void TearDown() override
    {
        qb::setFileDialogHandler(nullptr);
        DesignerWindow::TearDown();
    }
    // Every warning window that comes up is read and answered: a question
    // ("Ja" / "Yes") and a note alike with their first button.
    void answerWarnings()
    {
        m_driver.then([this](QWidget *w) {
            if (auto *box = qobject_cast<CWarnungBase *>(w)) {
                EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
                m_warnings << box->MessageEdit()->toPlainText();
                clickIn(box, box->OkButton());
            } else if (auto *d = qobject_cast<QDialog *>(w)) {
                ADD_FAILURE() << "unexpected window " << qPrintable(qbtest::kindOf(w));
                d->reject();
            }
            answerWarnings();
        });
    }
    // The program started with its poster start dialog: the kind and the
    // format chosen in it by clicks, "Weiter >" clicked.
    void startPoster(const Product &p, int language)
    {
        ASSERT_TRUE(qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), language));
        qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Assistent"), QStringLiteral("1"));
        bool chosen = false;
        m_driver.then("CDlgFormatPoster", [&](QWidget *w) {
            auto *dialog = static_cast<CDlgFormatPoster *>(w);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
            ASSERT_NO_FATAL_FAILURE(qbtest::chooseByKeys(dialog->KindCombo(), p.kindPlace));
            QListWidget *list = dialog->FormatList();
            const QList<QListWidgetItem *> found =
                list->findItems(QLatin1String(language == 1031 ? p.format : p.formatEnglish), Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1) << p.format;
            list->scrollToItem(found[0]);
            clickIn(dialog, list->viewport(), list->visualItemRect(found[0]).center());
            ASSERT_TRUE(found[0]->isSelected());
            for (QPushButton *b : dialog->findChildren<QPushButton *>())
                if (b->isVisible() && b->text() == doc().m_pTexts->Text(TextKey::ButtonNext))
                    clickIn(dialog, b);
            chosen = true;
        });
        answerWarnings();
        ASSERT_NO_FATAL_FAILURE(startDesigner({QStringLiteral("/poster")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return chosen; }, 20000)) << m_driver.seen.join(',').toStdString();
        ASSERT_EQ(doc().m_formats[doc().m_nFormat].m_nPageHeight, p.pageHeight);
        frame()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame()));
        ASSERT_TRUE(doc().m_bWarnings);
    }
    // The photo's card of the picture list dragged onto the middle of the page
    // (the list's drag ends at once offscreen: its start arms the drop, which
    // the platform then delivers at the point of the window).
    void dropPhotoOnPage()
    {
        auto *pane = frame()->findChild<CPicListForm *>();
        ASSERT_TRUE(pane);
        ASSERT_TRUE(QTest::qWaitFor([&] { return doc().m_folderPictures.contains(QStringLiteral("urlaub.jpg")); }, 10000))
            << "the picture list shows the remembered folder";
        const int row = int(doc().m_folderPictures.indexOf(QStringLiteral("urlaub.jpg")));
        doc().m_bDragPicture = true;
        doc().m_nDragPicture = row;
        const QPoint middle =
            m_view->Mapping().ToDeviceF(QPointF(doc().m_nPageWidth / 2.0, doc().m_nPageHeight / 2.0)).toPoint();
        ASSERT_TRUE(qbtest::dropEntry(window(), pointOver(m_view, middle), CPicListForm::kPictureMimeType, row));
        QTest::qWait(100);
    }
    // The colour of the quality mark in the page's top-right corner, as the view shows it.
    QColor markOnPage()
    {
        m_view->update();
        QTest::qWait(50);
        const QImage shown = m_view->grab().toImage();
        const QPoint corner = m_view->Mapping().ToDeviceF(QPointF(doc().m_nPageWidth, 0)).toPoint();
        const QPoint inMark = corner + QPoint(-8, 8);
        EXPECT_TRUE(shown.rect().contains(inMark)) << "the page's corner is in view";
        return shown.pixelColor(inMark);
    }
    const CPictureObj *photo() const
    {
        for (const CPictureObj *o : page().Objects())
            if (!o->m_bText && o->m_strPicturePath.endsWith(QLatin1String("urlaub.jpg")))
                return o;
        return nullptr;
    }
    QString poorQualityWarning() const
    {
        QString text = doc().m_pTexts->Text(TextKey::WarnungenText5);
        return text.replace(QLatin1String("/n"), QLatin1String("\n")).replace(QLatin1String("/r"), QLatin1String("\r"));
    }
    void closeDesigner()
    {
        frame()->close();
        m_app.reset();
        m_driver.steps.clear();
    }

    QString m_folder;
    QStringList m_warnings;
    qbtest::ModalDriver m_driver;
};

TEST_F(PrintQualityMark, IsTheSameAtTheDropAndAfterReopening)
{
    for (const auto &language : kProgramLanguages) {
        for (const Product &p : kProducts) {
            SCOPED_TRACE(std::string(language.name) + ", " + p.name);
            ASSERT_NO_FATAL_FAILURE(startPoster(p, language.id));
            const QString wholePage = doc().m_pTexts->Text(TextKey::MessagesPictureWholePage);
            const QString poor = poorQualityWarning();
            m_warnings.clear();
            ASSERT_NO_FATAL_FAILURE(dropPhotoOnPage());
            const CPictureObj *o = photo();
            ASSERT_TRUE(o) << "the photo is on the page";
            ASSERT_TRUE(o->m_bBackground) << "Ja: the photo fills the page";
            ASSERT_FALSE(m_warnings.isEmpty());
            EXPECT_EQ(m_warnings.first(), wholePage);
            EXPECT_EQ(m_warnings.count(poor), p.warns ? 1 : 0) << m_warnings.join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(markOnPage(), p.mark) << "at the drop";

            // Saved with Ctrl+S under a name given in the file dialog.
            const QString project = qpath(std::string("wand-") + std::to_string(language.id) + "-" +
                                          std::to_string(p.kindPlace)) +
                                    CDrelmoDoc::ProjectExtension(ProductPoster);
            qb::setFileDialogHandler([project](const qb::FileDialogRequest &) { return project; });
            frame()->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(frame()));
            QTest::keyClick(window(), Qt::Key_S, Qt::ControlModifier);
            ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(project) && !doc().IsModified(); }, 10000))
                << m_driver.seen.join(',').toStdString() << " " << m_messages.join('|').toStdString();
            closeDesigner();

            // Started again on a new poster; the canvas opened from the recent files.
            qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Assistent"), QStringLiteral("0"));
            answerWarnings();
            ASSERT_NO_FATAL_FAILURE(startDesigner({QStringLiteral("/poster")}));
            frame()->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(frame()));
            // The open project heads the list, greyed: the new poster saved
            // first, the canvas is the second entry.
            const QString blank = qpath("leer") + CDrelmoDoc::ProjectExtension(ProductPoster);
            qb::setFileDialogHandler([blank](const qb::FileDialogRequest &) { return blank; });
            QTest::keyClick(window(), Qt::Key_S, Qt::ControlModifier);
            ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(blank) && !doc().IsModified(); }, 10000));
            m_warnings.clear();
            QMenuBar *bar = frame()->menuBar();
            QAction *fileTitle = bar->actions().first();
            click(bar, bar->actionGeometry(fileTitle).center());
            QMenu *file = fileTitle->menu();
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == file; }, 5000));
            QAction *recent = nullptr;
            for (QAction *a : file->actions())
                if (a->text().startsWith(QLatin1String("&2 ")) && a->text().endsWith(QFileInfo(project).fileName()))
                    recent = a;
            ASSERT_TRUE(recent && recent->isEnabled()) << "the canvas is among the recent files";
            QTest::mouseClick(file->windowHandle(), Qt::LeftButton, Qt::NoModifier, file->actionGeometry(recent).center());
            ASSERT_TRUE(QTest::qWaitFor([&] { return doc().m_strPathName == project; }, 10000));
            ASSERT_TRUE(QTest::qWaitFor([&] { return doc().PicturesOutstanding() == 0; }, 20000));
            QTest::qWait(100);
            ASSERT_TRUE(photo());
            EXPECT_EQ(markOnPage(), p.mark) << "after reopening";
            EXPECT_FALSE(m_warnings.contains(poor)) << "the reading warns of nothing";
            doc().SetModifiedFlag(false);
            closeDesigner();
        }
    }
}

} // namespace
