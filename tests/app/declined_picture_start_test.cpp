// A book whose photo lay on a USB stick that is not plugged in. The user
// confirms the message, cancels the file dialog and saves with Ctrl+S: the
// project still names the photo where it was (not a guess in the project's
// folder), the frame shows the missing picture meanwhile, the next opening
// asks again, and with the stick back the photo is there.
#include "DesignerWindow.h"
#include "GreenPhotoBook.h"
#include "ModalDriver.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>

namespace {

class DeclinedPictureKept : public qbtest::DesignerWindow {
protected:
    // The designer started on the project; the question about the photo is
    // confirmed and the file dialog cancelled, as a user does. Returns the
    // question's text (empty when none came).
    QString openDeclining(const QString &project)
    {
        qb::setMessageHandler(nullptr); // the program's own message box, answered by keys
        qbtest::ModalDriver driver;
        QString asked;
        driver.then("QMessageBox", [&asked](QWidget *w) {
            asked = static_cast<QMessageBox *>(w)->text();
            QTest::keyClick(w, Qt::Key_Return);
        });
        driver.then("QFileDialog", [](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); });
        start(QStringList{project});
        EXPECT_TRUE(driver.steps.empty()) << driver.seen.join(',').toStdString();
        return asked;
    }
    // The frame the photo was placed in, found by where it lies.
    const CPictureObj *frameOfPhoto() const
    {
        for (const CPictureObj *o : doc().m_pages[1]->Objects())
            if (!o->m_bText && o->GetBoundsRect() == kWhere)
                return o;
        return nullptr;
    }
    // The mean colour the page view shows over the upper left quarter of the
    // frame (away from the caption in its middle).
    QColor shownInFrame()
    {
        m_view->GoToPage(1);
        QApplication::processEvents();
        const QImage shown = m_view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QPointF a = m_view->Mapping().ToDeviceF(QPointF(kWhere.left + 100, kWhere.top + 100));
        const QPointF b = m_view->Mapping().ToDeviceF(QPointF(kWhere.left + 400, kWhere.top + 300));
        const QRect box = QRectF(a, b).normalized().toAlignedRect().intersected(shown.rect());
        return qbtest::meanColour(shown, box);
    }
    // Pixels of the missing-picture mark's red over the frame.
    int markPixels()
    {
        const QImage shown = m_view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect box = QRectF(m_view->Mapping().ToDeviceF(QPointF(kWhere.left, kWhere.top)),
                                 m_view->Mapping().ToDeviceF(QPointF(kWhere.right, kWhere.bottom)))
                              .normalized()
                              .toAlignedRect()
                              .intersected(shown.rect());
        int n = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QRgb c = shown.pixel(x, y);
                n += qRed(c) > 150 && qGreen(c) < 90 && qBlue(c) < 90;
            }
        return n;
    }
    static QByteArray bytesOf(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void close()
    {
        frame()->close();
        m_app.reset();
    }
    static inline const PageRect kWhere{300, 300, 1500, 1200};
};

// The missing mark is the empty frame's neutral grey, not the photo's green.
bool isMissingMark(const QColor &c)
{
    return std::abs(c.red() - c.green()) < 16 && std::abs(c.green() - c.blue()) < 16 && c.green() > 120;
}

} // namespace

TEST_F(DeclinedPictureKept, ADeclinedPictureKeepsItsPathAndIsAskedForAgain)
{
    const QString photo = qpath("usbstick/Urlaub/IMG_0001.jpg");
    const QString project = qpath("Urlaub.qgb");
    ASSERT_TRUE(qbtest::makeBookWithGreenPhoto(photo, project, {1}));
    const QByteArray stored = bytesOf(project);
    ASSERT_TRUE(QDir().rename(qpath("usbstick"), qpath("unplugged")));

    for (int opening : {1, 2}) {
        SCOPED_TRACE(opening);
        const QString asked = openDeclining(project);
        ASSERT_TRUE(m_app && frame()) << "the designer started";
        EXPECT_TRUE(asked.contains(QStringLiteral("IMG_0001.jpg"))) << "asked: " << asked.toStdString();
        const CPictureObj *frame = frameOfPhoto();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->m_strPicturePath, photo);
        EXPECT_EQ(frame->m_strLoadedPath, photo);
        EXPECT_TRUE(frame->m_bPlaceholder && frame->m_bMissing) << "shown as a missing picture";
        const QColor shown = shownInFrame();
        EXPECT_TRUE(isMissingMark(shown)) << shown.name().toStdString();
        // Not an empty frame: the red mark names the photo, and a rest of the
        // pointer over it says it was not found.
        EXPECT_GT(markPixels(), 40) << "the frame carries no mark";
        const QPoint middle = m_view->Mapping().ToDeviceF(QPointF((kWhere.left + kWhere.right) / 2.0,
                                                                  (kWhere.top + kWhere.bottom) / 2.0)).toPoint();
        QTest::mouseMove(window(), this->frame()->mapFromGlobal(m_view->mapToGlobal(middle + QPoint(3, 0))));
        QTest::qWait(30);
        QTest::mouseMove(window(), this->frame()->mapFromGlobal(m_view->mapToGlobal(middle)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_view->HoverTip().IsShown(); }, 4000)) << "no tip came";
        const QString tip = m_view->HoverTip().Text();
        EXPECT_TRUE(tip.contains(QStringLiteral("IMG_0001.jpg")) && tip.contains(QStringLiteral("nicht gefunden")))
            << tip.toStdString();

        const int dialogs = qb::fileDialogsShown();
        doc().SetModifiedFlag(); // an edit elsewhere in the book
        QTest::keyClick(window(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !doc().IsModified(); }, 5000)) << "Ctrl+S saved the book";
        EXPECT_EQ(qb::fileDialogsShown(), dialogs);
        EXPECT_EQ(bytesOf(project), stored) << "the book still names " << photo.toStdString();
        close();
    }

    ASSERT_TRUE(QDir().rename(qpath("unplugged"), qpath("usbstick")));
    qbtest::ModalDriver driver;
    start(QStringList{project});
    EXPECT_FALSE(driver.saw("QMessageBox") || driver.saw("QFileDialog")) << driver.seen.join(',').toStdString();
    EXPECT_TRUE(m_messages.isEmpty());
    const CPictureObj *frame = frameOfPhoto();
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->m_bPlaceholder || frame->m_bMissing) << "the photo is back";
    EXPECT_EQ(frame->m_strLoadedPath, photo);
    doc().FinishPictureLoading();
    const QColor shown = shownInFrame();
    EXPECT_GT(shown.green(), shown.red() + 60) << shown.name().toStdString();
}
