// ">>" on the calendar and book wizards' picture page in the running designer,
// with a folder of large photos whose thumbnails have not been made (the
// loader is stopped as soon as the folder is typed, as a slow folder leaves
// them): the click fills the chosen list from the photos' headers and returns
// before their decodes are done; the decodes follow on the workers, also
// while the user reads the last page, to which Next goes at once. The last
// page's ways out wait for none of them: its order makes the product from
// the photos' headers and offers it to the cart at once, its previews
// loading (and judging the photos) once the cart has answered (the packing
// of the order judges every picture before it is sent); its preview shows
// the product made from the photos' headers, whose previews then load and
// judge them (an order after the preview waits for that); its "edit" leaves
// that to the editor, as it loads the previews. A damaged photo is told once and kept; a photo whose
// header reads but whose picture does not is taken out and told, whether its
// verdict comes while the user is on the page or while the product is made
// or previewed (it is then made again, the next photo moved up), or marked on
// its page and told by the editor; cancelling the making stays on the last
// page; removing a photo whose check
// waits, and closing the wizard with checks outstanding, are safe. A ring
// book's caption page, which shows the photos, waits for their checks.
// Every libjpeg decompression
// in the program is counted (JpegDecodeCount.h), each photo by its width.
// The thumbnails and the checks are held where a slow disk holds them: their
// reads of the photos wait (HeldReads.h).
#include "HeldReads.h"
#include "JpegDecodeCount.h"
#include "QtTestApp.h"
#include "WizardWindows.h"

#include "TestUtil.h"
#include "app/ProgressWnd.h"
#include "app/Warnungen.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "panels/PicListForm.h"
#include "platform/PictureVerdicts.h"
#include "platform/Warning.h"
#include "platform/WorkerThreads.h"
#include "wizards/CalendarChoices.h"
#include "wizards/PictureCheckQueue.h"
#include "wizards/ThumbnailLoader.h"
#include "wizards/WizardText.h"

#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QFile>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

using qbtest::WizardWindows;
using qb::wizard::CPictureListPane;

constexpr int kPhotos = 24;
// The damaged photo's width, none of the counted photos'.
constexpr int kCutWidth = 2400;

// Held reads let go by a clock after `limit` at the latest, and when it
// goes: a wait for them then ends, and the test that finds them let go by
// the clock fails.
class HoldClock {
public:
    explicit HoldClock(std::chrono::milliseconds limit)
        : m_clock([this, limit] {
              const auto until = std::chrono::steady_clock::now() + limit;
              while (!m_finished && std::chrono::steady_clock::now() < until)
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              if (!m_finished)
                  m_letGo = qbtest::g_readsHeld.exchange(false);
          })
    {
    }
    ~HoldClock()
    {
        m_finished = true;
        m_clock.join();
        qbtest::releaseReads();
    }
    HoldClock(const HoldClock &) = delete;
    HoldClock &operator=(const HoldClock &) = delete;
    bool LetGo() const { return m_letGo; }

private:
    std::atomic<bool> m_finished{false}, m_letGo{false};
    std::thread m_clock;
};

class WizardPictureChecks : public WizardWindows {
protected:
    void SetUp() override
    {
        WizardWindows::SetUp();
        m_widths = qbtest::writeCountedPhotos(qpath("fotos"), kPhotos);
        ASSERT_EQ(m_widths.size(), size_t(kPhotos));
        // "a_halb.jpg": a photo cut in half (its header whole), which djpeg
        // judges damaged; "b_kaputt.png": a PNG cut after one of its data
        // chunks, whose header reads but whose picture never ends. Both sort
        // before the photos, among the pictures a calendar places.
        QImage img(kCutWidth, 1600, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, qRgb((x * 7) & 255, (y * 3) & 255, (x ^ y) & 255));
        QByteArray jpeg;
        {
            QBuffer b(&jpeg);
            b.open(QIODevice::WriteOnly);
            ASSERT_TRUE(img.save(&b, "JPG", 85));
        }
        m_cut = qpath("fotos/a_halb.jpg");
        writeBytes(m_cut, jpeg.left(jpeg.size() / 2));
        if (qbtest::have("djpeg")) {
            const auto r = qbtest::run("djpeg " + qbtest::shellQuote(m_cut.toStdString()) + " >/dev/null 2>&1");
            EXPECT_NE(r.exitCode, 0) << "djpeg reads the cut file whole";
        }
        // Noise, so that its data fills several chunks.
        QImage noise(300, 200, QImage::Format_RGB32);
        QRandomGenerator random(7);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, random.generate() | 0xff000000u);
        QByteArray png;
        {
            QBuffer b(&png);
            b.open(QIODevice::WriteOnly);
            ASSERT_TRUE(noise.save(&b, "PNG"));
        }
        // Up to the end of the first data chunk: every chunk whole, no end chunk.
        qsizetype at = 8, end = -1;
        while (at + 8 <= png.size() && end < 0) {
            const auto *h = reinterpret_cast<const unsigned char *>(png.constData() + at);
            const qsizetype length = qsizetype(h[0]) << 24 | qsizetype(h[1]) << 16 | qsizetype(h[2]) << 8 | h[3];
            if (png.mid(at + 4, 4) == "IDAT")
                end = at + 12 + length;
            at += 12 + length;
        }
        ASSERT_GT(end, 0);
        ASSERT_LT(end, png.size() - 12) << "the picture has more than one data chunk";
        m_unreadable = qpath("fotos/b_kaputt.png");
        writeBytes(m_unreadable, png.left(end));
        if (qbtest::have("pngcheck")) {
            const auto r = qbtest::run("pngcheck " + qbtest::shellQuote(m_unreadable.toStdString()) + " >/dev/null 2>&1");
            EXPECT_NE(r.exitCode, 0) << "pngcheck reads the cut PNG whole";
        }
        qbtest::takeDecodes(); // the photos were written, not read
    }
    void TearDown() override
    {
        m_hold = false;
        WizardWindows::TearDown();
    }
    static void writeBytes(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The photos' folder typed into the page's folder box; its thumbnails
    // are stopped while their reads wait, so the list's own checks judge
    // every photo.
    void typeFolder(CWizardSheet &sheet, CPictureListPane &pane)
    {
        holdChecks();
        {
            auto stop = qScopeGuard([&] {
                // Stopped first, released after: a released row finds its load stopped.
                std::thread release([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    m_hold = false;
                });
                pane.m_pLoader->Stop();
                release.join();
            });
            typeFolderLoading(sheet, pane);
        }
        ASSERT_EQ(pane.m_pFolderEdit->text(), qpath("fotos"));
        ASSERT_EQ(pane.m_pFolderList->count(), kPhotos + 2);
        ASSERT_TRUE(pane.m_rowStatus.isEmpty());
        // The rows decoded before the stop leave no verdict either.
        qb::forgetPictureVerdicts();
        qbtest::takeDecodes();
    }
    // The photos' folder typed into the page's folder box, its thumbnails
    // left loading (their reads held as the caller holds them).
    void typeFolderLoading(CWizardSheet &sheet, CPictureListPane &pane)
    {
        click(sheet, pane.m_pFolderEdit);
        QTest::keyClick(sheet.windowHandle(), Qt::Key_A, Qt::ControlModifier);
        for (const QChar c : qpath("fotos"))
            QTest::keyClick(sheet.windowHandle(), c.toLatin1());
        QTest::keyClick(sheet.windowHandle(), Qt::Key_Return);
        ASSERT_EQ(pane.m_pFolderList->count(), kPhotos + 2);
        ASSERT_TRUE(pane.m_pLoader->IsRunning());
    }
    // Every check (and thumbnail) waits at its read of the photo until
    // m_hold is cleared.
    void holdChecks() { qbtest::holdReads("/fotos/"); }
    // ">>" clicked with every check held, nothing told before.
    void addAllWithChecksHeld(CWizardSheet &sheet, CPictureListPane &pane)
    {
        holdChecks();
        m_messages.clear();
        click(sheet, pane.m_pAddAll);
    }
    // `act` runs once a wait for the checks shows its progress window, a moment
    // after it is on the screen: the wait then pumps the events only to
    // watch for a cancel (the window's showing pumped them for its own).
    static void whenProgressShows(QObject *context, std::function<void(CProgressWnd &)> act)
    {
        auto *poll = new QTimer(context);
        poll->setInterval(10);
        auto exposed = std::make_shared<QElapsedTimer>();
        QObject::connect(poll, &QTimer::timeout, poll, [poll, act, exposed] {
            for (QWidget *w : QApplication::allWidgets())
                if (auto *progress = qobject_cast<CProgressWnd *>(w);
                    progress && progress->isVisible() && progress->windowHandle() &&
                    progress->windowHandle()->isExposed()) {
                    if (!exposed->isValid())
                        exposed->start();
                    if (exposed->elapsed() < 100)
                        return;
                    poll->stop();
                    poll->deleteLater();
                    act(*progress);
                    return;
                }
        });
        poll->start();
    }
    // ">>" pressed and released at its middle in the sheet's window, without
    // waiting after the release.
    static void pressAddAll(CWizardSheet &sheet, CPictureListPane &pane)
    {
        const QPoint at = sheet.mapFromGlobal(pane.m_pAddAll->mapToGlobal(pane.m_pAddAll->rect().center()));
        QTest::mousePress(sheet.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(20);
        QTest::mouseRelease(sheet.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    }
    int told(const QString &text) const { return int(m_messages.count(text)); }
    QString damagedWords() const
    {
        return doc().AddedPictureMessage(m_cut, {qb::PictureFault::Incomplete, QSize(kCutWidth, 1600), {}});
    }
    QString refusedWords() const
    {
        return doc().UnusablePictureMessage(m_unreadable, {qb::PictureFault::Incomplete, {}, {}});
    }
    // Takes the photos' quality report, its OK button clicked, and counts it.
    auto reportTaker(int &reports)
    {
        return [this, &reports](QWidget *w) {
            ++reports;
            auto *report = static_cast<CWarnungBase *>(w);
            clickIn(report, report->OkButton());
        };
    }
    // The damaged and the unreadable photo told in one box.
    void expectBothToldInOneBox() const
    {
        const QStringList both = m_messages.filter(damagedWords());
        ASSERT_EQ(both.size(), 1) << m_messages.join('|').toStdString();
        EXPECT_TRUE(both[0].contains(refusedWords())) << both[0].toStdString();
    }
    // "order" clicked after they were told: the shop cannot be reached here,
    // which it says, the sheet stays, and neither photo is told again.
    void orderTellingThemNoMore(CWizardSheet &sheet, QWidget *order)
    {
        m_messages.clear();
        click(sheet, order);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_messages.isEmpty() || sheet.IsEnded(); }, 60000));
        QTest::qWait(100);
        ASSERT_FALSE(sheet.IsEnded()) << m_messages.join('|').toStdString();
        EXPECT_TRUE(m_messages.filter(QFileInfo(m_cut).fileName()).isEmpty()) << m_messages.join('|').toStdString();
        EXPECT_TRUE(m_messages.filter(QFileInfo(m_unreadable).fileName()).isEmpty());
    }
    // The calendar wizard started for a wall calendar, `body` run on its
    // picture page with the photos listed.
    void onCalendarPictures(const std::function<void(CAssisten_Kal &, CAssistent_Kal3 &, CPictureListPane &)> &body,
                            const qbtest::Language &language = qbtest::kLanguages[0])
    {
        onCalendarPicturePage(
            [&](CAssisten_Kal &sheet, CAssistent_Kal3 &page, CPictureListPane &pane) {
                ASSERT_NO_FATAL_FAILURE(typeFolder(sheet, pane));
                body(sheet, page, pane);
            },
            language);
    }
    // The same before the folder is typed, no verdict of an earlier decode known.
    void onCalendarPicturePage(
        const std::function<void(CAssisten_Kal &, CAssistent_Kal3 &, CPictureListPane &)> &body,
        const qbtest::Language &language = qbtest::kLanguages[0])
    {
        qb::forgetPictureVerdicts();
        ASSERT_NO_FATAL_FAILURE(start("/kalender", language));
        runWizard([&](CWizardSheet &s) {
            auto &sheet = static_cast<CAssisten_Kal &>(s);
            ASSERT_NO_FATAL_FAILURE(toPicturePage(sheet, "K5"));
            CAssistent_Kal3 &page = *sheet.PicturePage();
            body(sheet, page, *page.m_pPane);
        });
    }
    // The book wizard started, `body` run on its picture page with the
    // photos listed (the page's own first load finished); with `format`,
    // for the format of that code, chosen on the first page.
    void onBookPictures(const std::function<void(CAssisten_Buch &, CAssistent_Buch3 &, CPictureListPane &)> &body,
                        const char *format = nullptr, const qbtest::Language &language = qbtest::kLanguages[0])
    {
        ASSERT_NO_FATAL_FAILURE(start("/buch", language));
        runWizard([&](CWizardSheet &s) {
            auto &sheet = static_cast<CAssisten_Buch &>(s);
            if (format) {
                ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kFormatPage);
                ASSERT_NO_FATAL_FAILURE(chooseFormat(sheet, sheet.FormatPage()->m_pNormal, format));
            }
            for (int i = 0; i < 5 && sheet.GetActiveIndex() != CAssisten_Buch::kPicturePage; ++i)
                next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kPicturePage);
            CAssistent_Buch3 &page = *sheet.PicturePage();
            CPictureListPane &pane = *page.m_pPane;
            ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.m_pLoader->IsRunning(); }, 20000));
            ASSERT_NO_FATAL_FAILURE(typeFolder(sheet, pane));
            body(sheet, page, pane);
        });
    }

    // ">>" with the checks free; once the list's checks found the photos
    // the product places sound, Next, one of them written again (cut short),
    // and "order" (the shop cannot be reached here).
    void orderWithTheChecksDone(CWizardSheet &sheet, const std::function<QPushButton *()> &order, CPictureListPane &pane,
                                const QStringList &chosen, const std::function<int()> &used)
    {
        m_messages.clear();
        click(sheet, pane.m_pAddAll);
        const auto soundPhotosJudged = [&] {
            for (int i = 0; i < used() && i < chosen.size(); ++i)
                if (chosen[i] != m_cut && !CPictureObj::FoundSound(chosen[i]))
                    return false;
            return told(damagedWords()) == 1 && told(refusedWords()) == 1;
        };
        ASSERT_TRUE(QTest::qWaitFor(soundPhotosJudged, 60000)) << m_messages.join('|').toStdString();
        ASSERT_FALSE(chosen.contains(m_unreadable));
        ASSERT_EQ(chosen.indexOf(m_cut), 0);
        const int placed = used();
        next(sheet);
        // Written again, cut short, after its check found it sound.
        const QString rewritten = qpath("fotos/foto02.jpg");
        const unsigned rewrittenWidth = m_widths[2];
        ASSERT_EQ(chosen.indexOf(rewritten), 3);
        {
            QFile f(rewritten);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.resize(f.size() / 2));
        }
        ASSERT_FALSE(CPictureObj::FoundSound(rewritten));
        const QString rewrittenWords =
            doc().AddedPictureMessage(rewritten, {qb::PictureFault::Incomplete, QSize(int(rewrittenWidth), 2000), {}});

        // The making's decodes are those before the cart answers (the shop
        // cannot be reached here, which it says), after which the previews'
        // loading starts.
        qbtest::takeDecodes();
        // Kept by the handler, which stays for the rest of the test.
        auto makingDecodes = std::make_shared<std::map<unsigned, int>>();
        auto answered = std::make_shared<bool>(false);
        qb::setMessageHandler([this, makingDecodes, answered](const qb::MsgRequest &r) {
            if (!std::exchange(*answered, true))
                for (const auto &[width, d] : qbtest::takeDecodes())
                    (*makingDecodes)[width] += d.all;
            m_messages << r.text;
            if (r.buttons != qb::MsgButtons::YesNo)
                return qb::MsgResult::Ok;
            return r.text == doc().m_pTexts->Text(TextKey::MessagesStrings11) ? qb::MsgResult::No : qb::MsgResult::Yes;
        });
        m_messages.clear();
        click(sheet, order());
        ASSERT_FALSE(sheet.IsEnded()) << m_messages.join('|').toStdString();
        ASSERT_FALSE(m_messages.isEmpty());
        // The photo written again is the previews' and the packing's to
        // judge, which judges every picture before the order is sent; the
        // list's checks, which find it changed, may meet it first, beside
        // the making (and tell it once).
        std::map<unsigned, int> &making = *makingDecodes;
        for (int i = 0; i < kPhotos; ++i)
            if (m_widths[size_t(i)] != rewrittenWidth)
                EXPECT_EQ(making[m_widths[size_t(i)]], 0) << "photo " << i << " was decoded by the making";
        EXPECT_LE(told(rewrittenWords), 1) << "told before the cart: " << m_messages.join('|').toStdString();

        // The product holds the photos the list holds, as many as it takes;
        // their previews arrive and find the photo written again damaged:
        // told once, and both damaged ones marked.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !doc().PicturesLoading(); }, 60000));
        QTest::qWait(100);
        std::map<unsigned, qbtest::Decodes> loaded = qbtest::takeDecodes();
        QStringList photos;
        int marked = 0, pending = 0;
        for (const auto &p : doc().m_pages)
            for (const CPictureObj *o : p->Objects()) {
                if (!o->m_strPicturePath.startsWith(qpath("fotos")))
                    continue;
                if (!photos.contains(o->m_strPicturePath))
                    photos << o->m_strPicturePath;
                marked += (o->m_strPicturePath == m_cut || o->m_strPicturePath == rewritten) && o->m_bMissing;
                pending += o->PreviewPending();
            }
        photos.sort();
        QStringList taken = chosen.mid(0, placed);
        taken.sort();
        EXPECT_EQ(photos, taken);
        EXPECT_GE(marked, 2) << "a damaged photo is not marked on its page";
        EXPECT_EQ(pending, 0) << "previews left pending";
        // The photo written again is judged by its preview too (told below).
        for (int i = 0; i < kPhotos; ++i)
            if (i != 2 && taken.contains(qpath("fotos/foto%1.jpg").arg(i, 2, 10, QLatin1Char('0')))) {
                EXPECT_GE(loaded[m_widths[size_t(i)]].all, 1) << "photo " << i << "'s preview was not decoded";
                EXPECT_EQ(loaded[m_widths[size_t(i)]].onInterfaceThread, 0) << "photo " << i;
            }
        EXPECT_EQ(told(rewrittenWords), 1) << m_messages.join('|').toStdString();
        EXPECT_TRUE(m_messages.filter(QFileInfo(m_cut).fileName()).isEmpty()) << m_messages.join('|').toStdString();
        // Back on the pictures, the list knows it.
        back(sheet);
        EXPECT_EQ(pane.m_pChosenList->item(3)->toolTip(), rewrittenWords);
    }

    // Next with every check held (none of the photos judged, as when the
    // user goes on at once), and "order": the product is offered to the cart
    // (the shop cannot be reached here, which it says) without one photo
    // decoded; their previews load after, on the workers, and judge them.
    void orderOffersTheCartAtOnce(CWizardSheet &sheet, const std::function<QPushButton *()> &order,
                                  CPictureListPane &pane)
    {
        // The photos' quality report comes before the cart: it is taken.
        m_driver.then("CWarnungen2", [&](QWidget *w) {
            auto *report = static_cast<CWarnungBase *>(w);
            clickIn(report, report->OkButton());
        });
        addAllWithChecksHeld(sheet, pane);
        next(sheet);
        // Let go after twenty seconds at the latest: an order that waits for
        // the held decodes then goes on, and fails the test.
        const HoldClock clock(std::chrono::seconds(20));
        qbtest::takeDecodes();
        int decodedAtTheCart = -1;
        qb::setMessageHandler([this, &decodedAtTheCart](const qb::MsgRequest &r) {
            if (decodedAtTheCart < 0) {
                decodedAtTheCart = 0;
                for (const auto &[width, d] : qbtest::takeDecodes())
                    decodedAtTheCart += d.all;
            }
            m_messages << r.text;
            return qb::MsgResult::Ok;
        });
        m_messages.clear();
        click(sheet, order());
        qb::setMessageHandler([this](const qb::MsgRequest &r) {
            m_messages << r.text;
            return qb::MsgResult::Ok;
        });
        EXPECT_FALSE(clock.LetGo()) << "the order waited for the held decodes";
        EXPECT_EQ(decodedAtTheCart, 0) << "photos were decoded before the cart was asked";
        ASSERT_FALSE(sheet.IsEnded()) << m_messages.join('|').toStdString();
        ASSERT_TRUE(doc().m_bWizardFinished);
        m_hold = false;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !doc().PicturesLoading(); }, 60000));
        QTest::qWait(100);
        int marked = 0;
        for (const auto &p : doc().m_pages)
            for (const CPictureObj *o : p->Objects())
                marked += o->m_strPicturePath == m_cut && o->m_bMissing;
        EXPECT_GE(marked, 1) << "the damaged photo is not marked on its page";
        for (const auto &[width, d] : qbtest::takeDecodes())
            EXPECT_EQ(d.onInterfaceThread, 0) << "a photo of width " << width;
    }

    std::vector<unsigned> m_widths;
    QString m_cut, m_unreadable;
    std::atomic<bool> &m_hold = qbtest::g_readsHeld;
};

// ">>", Next and "edit" return before the photos are decoded (every check
// held): the wall calendar is made of the photos as chosen, and the editor
// decodes only the ones it places, each marked on its page that turns out
// damaged or unreadable, and told in one box.
TEST_F(WizardPictureChecks, AddAllNextAndEditReturnAtOnceAndTheEditorJudgesWhatTheCalendarPlaces)
{
    int used = 0;
    onCalendarPictures([&](CAssisten_Kal &sheet, CAssistent_Kal3 &page, CPictureListPane &pane) {
        // The checks held: the click returns with the list filled though not
        // one photo is judged (a verdict that came at once would take the
        // unreadable photo out again before the list is looked at).
        holdChecks();
        pressAddAll(sheet, pane);
        std::map<unsigned, qbtest::Decodes> decodes = qbtest::takeDecodes();
        ASSERT_EQ(page.m_choices.chosen.size(), kPhotos + 2) << "every photo whose header reads is in the list";
        ASSERT_EQ(pane.m_pChosenList->count(), kPhotos + 2);
        EXPECT_EQ(pane.PicturesUnjudged(), kPhotos + 2);
        used = qb::wizard::CalendarPicturesUsed(page.m_choices, doc());
        ASSERT_GE(used, 12);
        ASSERT_LT(used, kPhotos) << "a wall calendar leaves photos unused";
        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kLastPage) << "Next waited for the held checks";
        bool waited = false;
        whenProgressShows(&sheet, [&](CProgressWnd &) { waited = true; });
        click(sheet, sheet.LastPage()->m_pEdit);
        ASSERT_TRUE(sheet.IsEnded()) << "edit waited for the held checks";
        EXPECT_FALSE(waited);
        for (const auto &[width, d] : qbtest::takeDecodes()) {
            decodes[width].all += d.all;
            decodes[width].onInterfaceThread += d.onInterfaceThread;
        }
        int decoded = 0;
        for (const auto &[width, d] : decodes)
            decoded += d.all;
        EXPECT_EQ(decoded, 0) << "the clicks decoded photos";
        EXPECT_EQ(told(damagedWords()) + told(refusedWords()), 0) << m_messages.join('|').toStdString();
        // The checks that had started finish as the wizard goes.
        m_hold = false;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !doc().PicturesLoading(); }, 60000));
    // Chosen: the damaged and the unreadable picture, then the photos; all
    // are placed as chosen, so the first used - 2 photos are, each with its
    // preview, decoded off the user-interface thread.
    std::map<unsigned, qbtest::Decodes> decodes = qbtest::takeDecodes();
    const auto placed = [&](const QString &path, bool damaged) {
        int n = 0;
        for (const auto &p : doc().m_pages)
            for (const CPictureObj *o : p->Objects())
                if (o->m_strPicturePath == path && !o->PreviewPending() && o->m_bMissing == damaged &&
                    (o->m_nDamage != qb::PictureFault::None) == damaged)
                    ++n;
        return n;
    };
    for (int i = 0; i < kPhotos; ++i) {
        const QString photo = qpath("fotos/foto%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        EXPECT_EQ(placed(photo, false), i < used - 2 ? 1 : 0) << "photo " << i;
        EXPECT_EQ(decodes[m_widths[size_t(i)]].onInterfaceThread, 0) << "photo " << i;
    }
    for (const QString &made : {m_cut, m_unreadable})
        EXPECT_EQ(placed(made, true), 1) << qPrintable(made) << " is not marked damaged on its page";
    // One box, naming both.
    QStringList naming;
    for (const QString &m : m_messages)
        if (m.contains(QFileInfo(m_cut).fileName()) || m.contains(QFileInfo(m_unreadable).fileName()))
            naming << m;
    ASSERT_EQ(naming.size(), 1) << m_messages.join('|').toStdString();
    EXPECT_TRUE(naming[0].contains(QFileInfo(m_cut).fileName()) && naming[0].contains(QFileInfo(m_unreadable).fileName()))
        << naming[0].toStdString();
    EXPECT_TRUE(naming[0].contains(damagedWords())) << "not in the words the wizard uses: " << naming[0].toStdString();
}

// The thumbnails' reads held (a slow disk for the threads below the user
// interface, as a busy machine gives them little of its cores): ">>", Next
// and "edit" close the wizard without one thumbnail made; the editor then
// decodes each placed photo, off the user-interface thread.
TEST_F(WizardPictureChecks, EditDoesNotWaitForTheThumbnailsBeingMade)
{
    int placed = 0;
    onCalendarPicturePage([&](CAssisten_Kal &sheet, CAssistent_Kal3 &page, CPictureListPane &pane) {
        qbtest::holdReads("/fotos/", qbtest::HeldThreads::BelowUserInterface);
        // Let go after a minute at the latest: a wait for the held thumbnails
        // ends, and fails. Let go also when the page goes, which waits for
        // the loader's workers.
        const HoldClock clock(std::chrono::seconds(60));
        ASSERT_NO_FATAL_FAILURE(typeFolderLoading(sheet, pane));
        qbtest::takeDecodes();
        click(sheet, pane.m_pAddAll);
        // The unreadable picture's check may have taken it out again already.
        ASSERT_GE(pane.m_pChosenList->count(), kPhotos + 1);
        const int used = qb::wizard::CalendarPicturesUsed(page.m_choices, doc());
        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kLastPage);
        click(sheet, sheet.LastPage()->m_pEdit);
        ASSERT_TRUE(sheet.IsEnded());
        EXPECT_FALSE(clock.LetGo()) << "edit waited for the thumbnails";
        EXPECT_EQ(pane.m_nThumbnailsDone, 0);
        m_hold = false;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.m_pLoader->IsRunning(); }, 60000));
        placed = used - 2; // the unreadable one may be placed too
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !doc().PicturesLoading(); }, 60000));
    std::map<unsigned, qbtest::Decodes> decodes = qbtest::takeDecodes();
    for (int i = 0; i < placed; ++i) {
        EXPECT_GE(decodes[m_widths[size_t(i)]].all, 1) << "photo " << i << " is placed: its preview is decoded";
        EXPECT_EQ(decodes[m_widths[size_t(i)]].onInterfaceThread, 0) << "photo " << i;
    }
}

// While the checks the user may wait for are pending, the thumbnails
// take no new photo: those being made finish, and the rest wait until the
// checks are done (they take the cores, and the memory a decode holds).
TEST_F(WizardPictureChecks, ThumbnailsWaitWhileChecksArePending)
{
    onCalendarPicturePage([&](CAssisten_Kal &sheet, CAssistent_Kal3 &, CPictureListPane &pane) {
        holdChecks();
        auto release = qScopeGuard([&] { m_hold = false; }); // before the page goes and waits for the loader
        ASSERT_NO_FATAL_FAILURE(typeFolderLoading(sheet, pane));
        // A thumbnail for each thread of the loader, each at its read
        // before ">>": a thread that had not taken its photo yet would take
        // none once the checks are pending.
        const int making = std::min(qb::usableCores(), kPhotos + 2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return qbtest::g_waitingAtHold.load() >= making; }, 60000));
        click(sheet, pane.m_pAddAll);
        ASSERT_EQ(pane.m_pChosenList->count(), kPhotos + 2);
        // The checks stay held; the thumbnails' reads go on.
        qbtest::g_heldThreads = qbtest::HeldThreads::NotBelowUserInterface;
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane.m_nThumbnailsDone >= making; }, 60000));
        QTest::qWait(300);
        EXPECT_EQ(pane.m_nThumbnailsDone, making) << "thumbnails were started while the checks were pending";
        m_hold = false;
        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kLastPage);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.m_pLoader->IsRunning(); }, 60000));
        EXPECT_EQ(pane.m_nThumbnailsDone, kPhotos + 2);
    });
}

// A photo whose thumbnail was made is judged without a decode of its own
// (the thumbnail's decode read all of it), also when the verdict is not
// handed over by the list but found by the check; a photo without a
// thumbnail and one written since its thumbnail are decoded, and a damaged
// one whose thumbnail was drawn is still found damaged.
TEST(WizardPictureVerdicts, AThumbnailsDecodeSparesTheCheck)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("counted"));
    const std::vector<unsigned> widths = qbtest::writeCountedPhotos(folder, 3);
    ASSERT_EQ(widths.size(), 3u);
    const auto photo = [&](int i) { return QStringLiteral("%1/foto%2.jpg").arg(folder).arg(i, 2, 10, QLatin1Char('0')); };
    // Photo 2 cut short: its thumbnail is drawn, but its check finds it damaged.
    {
        QFile f(photo(2));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(f.size() / 2));
    }
    qb::forgetPictureVerdicts();
    for (int i : {0, 2})
        CWizardThumbnailLoader::MakeThumbnail(photo(i));
    // Photo 1 written again after its thumbnail: another file for the verdicts.
    CWizardThumbnailLoader::MakeThumbnail(photo(1));
    {
        QFile f(photo(1));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QByteArray bytes = f.readAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        f.seek(0);
        f.write(bytes);
    }
    qbtest::takeDecodes();
    const struct {
        int photo;
        bool sound;
        int decodes; // -1: not counted (a file cut short is refused before its decode)
    } cases[] = {{0, true, 0}, {1, true, 1}, {2, false, -1}};
    for (const auto &c : cases) {
        const qb::PictureStatus status = CPictureCheckQueue::Judge(photo(c.photo));
        EXPECT_EQ(status.ok(), c.sound) << "photo " << c.photo;
        if (c.sound) {
            EXPECT_EQ(status.size, QSize(int(widths[size_t(c.photo)]), 2000)) << "photo " << c.photo;
        }
        const int decodes = qbtest::takeDecodes()[widths[size_t(c.photo)]].all;
        if (c.decodes >= 0) {
            EXPECT_EQ(decodes, c.decodes) << "photo " << c.photo;
        }
    }
}

// The verdicts arrive after the click, while the user is on the page: the
// damaged photo is told once and stays, marked; the unreadable one is taken
// out, told, and the counter counts again. Next says nothing more.
TEST_F(WizardPictureChecks, VerdictsOnThePageAreToldOnceAndTheUnreadableGoes)
{
    onCalendarPictures([&](CAssisten_Kal &sheet, CAssistent_Kal3 &page, CPictureListPane &pane) {
        addAllWithChecksHeld(sheet, pane);
        ASSERT_EQ(pane.m_pChosenList->count(), kPhotos + 2) << "the list is filled while every check waits";
        EXPECT_EQ(pane.PicturesUnjudged(), kPhotos + 2);
        EXPECT_EQ(told(damagedWords()), 0);
        EXPECT_EQ(told(refusedWords()), 0);
        const QString counterBefore = page.m_pCount->text();
        m_hold = false;
        ASSERT_TRUE(QTest::qWaitFor([&] { return told(refusedWords()) == 1 && told(damagedWords()) == 1; }, 60000))
            << m_messages.join('|').toStdString();
        QTest::qWait(200);
        EXPECT_EQ(told(damagedWords()), 1) << m_messages.join('|').toStdString();
        EXPECT_EQ(told(refusedWords()), 1);
        EXPECT_EQ(pane.m_pChosenList->count(), kPhotos + 1);
        EXPECT_FALSE(page.m_choices.chosen.contains(m_unreadable));
        ASSERT_TRUE(page.m_choices.chosen.contains(m_cut));
        EXPECT_EQ(pane.m_pChosenList->item(int(page.m_choices.chosen.indexOf(m_cut)))->toolTip(), damagedWords());
        EXPECT_NE(page.m_pCount->text(), counterBefore) << "the counter counts again";
        EXPECT_TRUE(page.m_pCount->text().startsWith(QString::number(kPhotos + 1) + QLatin1Char(' ')))
            << page.m_pCount->text().toStdString();
        m_messages.clear();
        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kLastPage);
        EXPECT_EQ(told(damagedWords()) + told(refusedWords()), 0) << "told again at Next";
    });
}

// "preview" with every check outstanding shows the calendar at once: it is
// made from the photos' headers, and its window opens while every read of
// the photos still waits. Its previews load then, which judges each photo it
// places: the damaged photo and the unreadable one are marked on their pages
// and told in one box. "order" takes the calendar only once they are judged:
// the unreadable photo is taken out of the list and the calendar made again,
// the next photo moved up into it, the damaged one placed, marked; nothing
// is told again.
TEST_F(WizardPictureChecks, PreviewShowsTheCalendarAtOnceAndTheOrderTakesItJudged)
{
    onCalendarPictures([&](CAssisten_Kal &sheet, CAssistent_Kal3 &page, CPictureListPane &pane) {
        addAllWithChecksHeld(sheet, pane);
        ASSERT_EQ(pane.PicturesUnjudged(), kPhotos + 2);
        const int used = qb::wizard::CalendarPicturesUsed(page.m_choices, doc());
        const QString movedUp = page.m_choices.chosen[used];
        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kLastPage);
        qbtest::takeDecodes();
        // The unreadable photo, small for a month, is in the quality report
        // of the calendar made from the headers; the report is taken.
        int reports = 0;
        m_driver.then("CWarnungen2", [&](QWidget *w) {
            ++reports;
            auto *report = static_cast<CWarnungBase *>(w);
            clickIn(report, report->OkButton());
        });
        int previews = 0, decodedBefore = -1, marked = 0;
        QStringList placed;
        m_driver.then("CVorschau", [&](QWidget *w) {
            ++previews;
            decodedBefore = 0;
            for (const auto &[width, d] : qbtest::takeDecodes())
                decodedBefore += d.all;
            for (const auto &p : doc().m_pages)
                for (const CPictureObj *o : p->Objects())
                    if (o->m_strPicturePath.startsWith(qpath("fotos")))
                        placed << o->m_strPicturePath;
            m_hold = false;
            EXPECT_TRUE(QTest::qWaitFor([&] { return !doc().PicturesLoading(); }, 60000));
            QTest::qWait(100);
            for (const auto &p : doc().m_pages)
                for (const CPictureObj *o : p->Objects())
                    marked += (o->m_strPicturePath == m_cut || o->m_strPicturePath == m_unreadable) && o->m_bMissing;
            static_cast<QDialog *>(w)->reject();
        });
        click(sheet, sheet.LastPage()->m_pPreviewButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return previews == 1; }, 60000)) << m_messages.join('|').toStdString();
        EXPECT_EQ(decodedBefore, 0) << "a photo was decoded before the preview showed";
        EXPECT_EQ(reports, 1);
        EXPECT_TRUE(doc().m_bWizardFinished);
        EXPECT_TRUE(placed.contains(m_unreadable) && placed.contains(m_cut)) << placed.join('|').toStdString();
        EXPECT_GE(marked, 2) << "the damaged and the unreadable photo are not marked on their pages";
        // One box names both.
        EXPECT_EQ(m_messages.filter(QFileInfo(m_cut).fileName()).size(), 1) << m_messages.join('|').toStdString();
        EXPECT_EQ(m_messages.filter(QFileInfo(m_unreadable).fileName()).size(), 1);
        ASSERT_NO_FATAL_FAILURE(expectBothToldInOneBox());

        // The order: the shop cannot be reached here, which it says; the
        // calendar it was offered stays.
        ASSERT_NO_FATAL_FAILURE(orderTellingThemNoMore(sheet, sheet.LastPage()->m_pOrder));
        EXPECT_FALSE(page.m_choices.chosen.contains(m_unreadable));
        EXPECT_TRUE(page.m_choices.chosen.contains(m_cut));
        ASSERT_EQ(page.m_choices.chosen.indexOf(movedUp), used - 1);
        EXPECT_EQ(QFileInfo(movedUp).fileName(), QStringLiteral("foto%1.jpg").arg(used - 2, 2, 10, QLatin1Char('0')));
        // The calendar ordered holds what the list holds.
        placed.clear();
        int missing = 0;
        for (const auto &p : doc().m_pages)
            for (const CPictureObj *o : p->Objects()) {
                if (o->m_strPicturePath.startsWith(qpath("fotos")))
                    placed << o->m_strPicturePath;
                missing += o->m_strPicturePath == m_cut && o->m_bMissing;
            }
        EXPECT_TRUE(placed.contains(movedUp)) << placed.join('|').toStdString();
        EXPECT_TRUE(placed.contains(m_cut));
        EXPECT_FALSE(placed.contains(m_unreadable));
        EXPECT_GE(missing, 1) << "the damaged photo is not marked on its page";
        EXPECT_EQ(pane.m_pChosenList->item(int(page.m_choices.chosen.indexOf(m_cut)))->toolTip(), damagedWords());

        // The list knows them: going back tells nothing again.
        m_messages.clear();
        back(sheet);
        QTest::qWait(300);
        EXPECT_TRUE(m_messages.filter(QFileInfo(m_cut).fileName()).isEmpty()) << m_messages.join('|').toStdString();
        EXPECT_TRUE(m_messages.filter(QFileInfo(m_unreadable).fileName()).isEmpty());
    });
}

// The book's "preview" with every check outstanding shows it at once, made
// from the photos' headers while every read of them waits; its previews then
// judge them: the damaged and the unreadable photo are told in one box.
// "order" takes what they found: the book is made again without the
// unreadable photo, each later photo moved up one place, the damaged photo
// marked on its page; nothing is told again.
TEST_F(WizardPictureChecks, TheBooksOrderTakesOutWhatItsPreviewFoundUnusable)
{
    onBookPictures([&](CAssisten_Buch &sheet, CAssistent_Buch3 &, CPictureListPane &pane) {
        addAllWithChecksHeld(sheet, pane);
        ASSERT_EQ(pane.m_pChosenList->count(), kPhotos + 2);
        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kLastPage);
        qbtest::takeDecodes();
        // The photos are small for the book's pages: its quality report comes
        // for the book made for the preview and for the one made again, and
        // is taken.
        int reports = 0;
        const auto takeReport = reportTaker(reports);
        m_driver.then("CWarnungen2", takeReport);
        int previews = 0, decodedBefore = -1;
        m_driver.then("CVorschau", [&](QWidget *w) {
            ++previews;
            decodedBefore = 0;
            for (const auto &[width, d] : qbtest::takeDecodes())
                decodedBefore += d.all;
            m_hold = false;
            EXPECT_TRUE(QTest::qWaitFor([&] { return !doc().PicturesLoading(); }, 60000));
            QTest::qWait(100);
            static_cast<QDialog *>(w)->reject();
        });
        m_driver.then("CWarnungen2", takeReport);
        click(sheet, sheet.LastPage()->m_pPreviewButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return previews == 1; }, 60000)) << m_messages.join('|').toStdString();
        EXPECT_EQ(decodedBefore, 0) << "a photo was decoded before the preview showed";
        EXPECT_TRUE(doc().m_bWizardFinished);
        ASSERT_NO_FATAL_FAILURE(expectBothToldInOneBox());
        EXPECT_EQ(m_messages.filter(QFileInfo(m_unreadable).fileName()).size(), 1);

        // The order: the shop cannot be reached here, which it says.
        ASSERT_NO_FATAL_FAILURE(orderTellingThemNoMore(sheet, sheet.LastPage()->m_pOrder));
        EXPECT_EQ(reports, 2);
        EXPECT_EQ(pane.m_pChosenList->count(), kPhotos + 1);
        // In the order of the pages, each page's pictures back-most first.
        QStringList placed;
        int missing = 0;
        for (const auto &p : doc().m_pages) {
            const auto objects = p->Objects();
            for (auto o = objects.rbegin(); o != objects.rend(); ++o) {
                if ((*o)->m_strPicturePath.startsWith(qpath("fotos")))
                    placed << (*o)->m_strPicturePath;
                missing += (*o)->m_strPicturePath == m_cut && (*o)->m_bMissing;
            }
        }
        EXPECT_FALSE(placed.contains(m_unreadable));
        EXPECT_EQ(placed.count(m_cut), 1) << placed.join('|').toStdString();
        EXPECT_EQ(missing, 1) << "the damaged photo is not marked on its page";
        // Every photo the list holds, each once, none left out where the
        // unreadable one was.
        QStringList photos = placed;
        photos.sort();
        QStringList chosen = sheet.PicturePage()->m_choices.chosen;
        chosen.sort();
        EXPECT_EQ(photos, chosen);
    });
}

// The book's "preview" clicked with every check outstanding, its window
// closed while the previews' reads still wait: "order" offers the book to
// the cart at once, under no progress window, for the packing judges every
// photo. The loading goes on and tells the damaged and the unreadable photo
// in one box; the next "order" makes the book again without the unreadable
// one and tells nothing again.
TEST_F(WizardPictureChecks, TheOrderAfterThePreviewOffersTheCartAtOnce)
{
    onBookPictures(
        [&](CAssisten_Buch &sheet, CAssistent_Buch3 &, CPictureListPane &pane) {
            addAllWithChecksHeld(sheet, pane);
            next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kLastPage);
            // The photos are small for the book's pages: its quality report comes
            // for the book made for the preview and for the one made again.
            int reports = 0;
            const auto takeReport = reportTaker(reports);
            m_driver.then("CWarnungen2", takeReport);
            int previews = 0;
            m_driver.then("CVorschau", [&](QWidget *w) {
                ++previews;
                static_cast<QDialog *>(w)->reject();
            });
            m_driver.then("CWarnungen2", takeReport);
            click(sheet, sheet.LastPage()->m_pPreviewButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return previews == 1; }, 60000)) << m_messages.join('|').toStdString();
            ASSERT_TRUE(doc().PicturesLoading());

            // Let go after twenty seconds at the latest: an order that waits for
            // the held previews then goes on, and fails the test.
            const HoldClock clock(std::chrono::seconds(20));
            bool waited = false;
            whenProgressShows(&sheet, [&](CProgressWnd &) { waited = true; });
            bool loadingAtTheCart = false, cartAsked = false;
            qb::setMessageHandler([&](const qb::MsgRequest &r) {
                if (!std::exchange(cartAsked, true))
                    loadingAtTheCart = doc().PicturesLoading();
                m_messages << r.text;
                return qb::MsgResult::Ok;
            });
            m_messages.clear();
            click(sheet, sheet.LastPage()->m_pOrder);
            qb::setMessageHandler([this](const qb::MsgRequest &r) {
                m_messages << r.text;
                return qb::MsgResult::Ok;
            });
            ASSERT_TRUE(cartAsked) << "the order said nothing";
            EXPECT_FALSE(waited) << "the order showed a progress window";
            EXPECT_FALSE(clock.LetGo()) << "the order waited for the held previews";
            EXPECT_TRUE(loadingAtTheCart) << "the previews had all loaded before the cart was asked";
            EXPECT_FALSE(sheet.IsEnded()) << m_messages.join('|').toStdString();
            EXPECT_EQ(reports, 1);

            // The loading goes on and tells what it found, once.
            m_hold = false;
            ASSERT_TRUE(QTest::qWaitFor([&] { return !doc().PicturesLoading(); }, 60000));
            QTest::qWait(100);
            ASSERT_NO_FATAL_FAILURE(expectBothToldInOneBox());

            // The next order makes the book again without the unreadable photo.
            ASSERT_NO_FATAL_FAILURE(orderTellingThemNoMore(sheet, sheet.LastPage()->m_pOrder));
            EXPECT_EQ(reports, 2);
            EXPECT_EQ(pane.m_pChosenList->count(), kPhotos + 1);
            QStringList placed;
            for (const auto &p : doc().m_pages)
                for (const CPictureObj *o : p->Objects())
                    if (o->m_strPicturePath.startsWith(qpath("fotos")))
                        placed << o->m_strPicturePath;
            EXPECT_FALSE(placed.contains(m_unreadable));
            EXPECT_TRUE(placed.contains(m_cut));
        },
        nullptr, qbtest::kLanguages[1]);
}

// The list's checks done while the user is on the picture page, "order"
// makes the wall calendar and the book without decoding one photo they
// found sound: it reads their headers. A photo written again since its
// check (cut short now) is decoded by the making, found damaged, marked on
// its page and told once; the damaged photo the list told is marked and not
// told again. Once the order was offered, the previews the making left
// pending load, each decoded on the workers.
TEST_F(WizardPictureChecks, TheCalendarsOrderDecodesNoPhotoTheChecksFoundSound)
{
    onCalendarPictures([&](CAssisten_Kal &sheet, CAssistent_Kal3 &page, CPictureListPane &pane) {
        orderWithTheChecksDone(sheet, [&] { return sheet.LastPage()->m_pOrder; }, pane, page.m_choices.chosen,
                               [&] { return qb::wizard::CalendarPicturesUsed(page.m_choices, doc()); });
    });
}

TEST_F(WizardPictureChecks, TheBooksOrderDecodesNoPhotoTheChecksFoundSound)
{
    onBookPictures([&](CAssisten_Buch &sheet, CAssistent_Buch3 &page, CPictureListPane &pane) {
        // The photos are small for the book's pages: its quality report is taken.
        m_driver.then("CWarnungen2", [&](QWidget *w) {
            auto *report = static_cast<CWarnungBase *>(w);
            clickIn(report, report->OkButton());
        });
        orderWithTheChecksDone(sheet, [&] { return sheet.LastPage()->m_pOrder; }, pane, page.m_choices.chosen,
                               [&] { return int(page.m_choices.chosen.size()); });
    });
}

// With none of the photos judged yet, "order" offers the product to the
// cart at once, for the book as for the calendars.
TEST_F(WizardPictureChecks, TheBooksOrderOffersTheCartAtOnce)
{
    onBookPictures(
        [&](CAssisten_Buch &sheet, CAssistent_Buch3 &, CPictureListPane &pane) {
            // The photos are small for the book's pages: its quality report comes.
            orderOffersTheCartAtOnce(sheet, [&] { return sheet.LastPage()->m_pOrder; }, pane);
        },
        nullptr, qbtest::kLanguages[0]);
}

TEST_F(WizardPictureChecks, TheCalendarsOrderOffersTheCartAtOnce)
{
    onCalendarPictures(
        [&](CAssisten_Kal &sheet, CAssistent_Kal3 &, CPictureListPane &pane) {
            // The unreadable photo, small for a month, is in the quality report.
            orderOffersTheCartAtOnce(sheet, [&] { return sheet.LastPage()->m_pOrder; }, pane);
        },
        qbtest::kLanguages[1]);
}

// The designer started with a product's wizard in front (as the launcher
// starts it), the remembered picture folder full of photos: its main window,
// minimised behind the wizard, lists the folder but decodes none of its
// photos while the user works in the wizard (they took the cores from the
// wizard the user waits on); once the wizard is left and the window shows,
// the list's cards are decoded, off the user-interface thread.
TEST_F(WizardPictureChecks, TheHiddenMainWindowDecodesNoPhotoBehindTheStartWizard)
{
    const struct {
        const char *product;
        const qbtest::Language &language;
    } cases[] = {{"/buch", qbtest::kLanguages[0]}, {"/kalender", qbtest::kLanguages[1]}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.product);
        ASSERT_TRUE(qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), c.language.id));
        qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Assistent"), QStringLiteral("1"));
        qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), qpath("fotos"));
        qbtest::takeDecodes();
        CPicListForm *list = nullptr;
        bool walked = false;
        m_driver.then([&](QWidget *w) {
            auto *sheet = qobject_cast<CWizardSheet *>(w);
            auto finish = qScopeGuard([&] {
                walked = true;
                if (sheet && !sheet->IsEnded())
                    sheet->EndSheet(CWizardSheet::kResultCancel);
            });
            ASSERT_TRUE(sheet) << w->metaObject()->className();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
            list = m_app->MainWindow()->findChild<CPicListForm *>();
            ASSERT_TRUE(list);
            // Minimised behind the wizard.
            EXPECT_TRUE(m_app->MainWindow()->isMinimized() || !m_app->MainWindow()->isVisible());
            // The folder was read: a card waits for each picture of it.
            EXPECT_EQ(list->List()->count(), kPhotos + 2);
            EXPECT_FALSE(list->Loader().IsRunning()) << "the hidden window's picture list is being decoded";
            int decoded = 0;
            for (const auto &[width, d] : qbtest::takeDecodes())
                decoded += d.all;
            EXPECT_EQ(decoded, 0) << "photos were decoded behind the wizard";
        });
        ASSERT_NO_FATAL_FAILURE(startDesigner({QLatin1String(c.product)}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return walked; }, 60000));
        ASSERT_EQ(doc().m_pTexts->LanguageFolder(doc().m_nLanguage), QLatin1String(c.language.folder));
        ASSERT_TRUE(list);
        ASSERT_EQ(frame()->findChild<CPicListForm *>(), list);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !list->IsFillRunning(); }, 60000));
        const std::map<unsigned, qbtest::Decodes> decodes = qbtest::takeDecodes();
        for (int i = 0; i < kPhotos; ++i) {
            EXPECT_TRUE(list->IsCardDecoded(i + 2)) << "photo " << i;
            const auto d = decodes.find(m_widths[size_t(i)]);
            ASSERT_NE(d, decodes.end()) << "photo " << i << " was not decoded once the window showed";
            EXPECT_GE(d->second.all, 1) << "photo " << i;
            EXPECT_EQ(d->second.onInterfaceThread, 0) << "photo " << i;
        }
        frame()->close();
        m_app.reset();
    }
}

// The list's checks done, "preview" shows the calendar with the reads of
// the photos they found sound held, so none of their previews arrives.
// "order" then waits for the one photo the checks did not find sound (the
// damaged one, told already), not for the others: the calendar is offered
// while their previews are still held, and they arrive after. The damaged
// photo is marked; nothing is told again.
TEST_F(WizardPictureChecks, TheOrderAfterThePreviewWaitsForNoPhotoTheChecksFoundSound)
{
    onCalendarPictures([&](CAssisten_Kal &sheet, CAssistent_Kal3 &page, CPictureListPane &pane) {
        m_messages.clear();
        click(sheet, pane.m_pAddAll);
        const QStringList &chosen = page.m_choices.chosen;
        const int used = qb::wizard::CalendarPicturesUsed(page.m_choices, doc());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (int i = 0; i < used && i < chosen.size(); ++i)
                    if (chosen[i] != m_cut && !CPictureObj::FoundSound(chosen[i]))
                        return false;
                return told(damagedWords()) == 1 && told(refusedWords()) == 1;
            },
            60000))
            << m_messages.join('|').toStdString();
        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kLastPage);
        const auto pendingPhotos = [&] {
            QStringList pending;
            for (const auto &p : doc().m_pages)
                for (const CPictureObj *o : p->Objects())
                    if (o->PreviewPending() && !pending.contains(o->m_strPicturePath))
                        pending << o->m_strPicturePath;
            pending.sort();
            return pending;
        };
        // The photos' reads held, the damaged one's let go at once: the
        // preview's window shows a page with it, and closing the window
        // waits for the decodes it started.
        qbtest::holdReads("/fotos/foto");
        // Let go after twenty seconds at the latest: an order that waits for
        // the held previews then goes on, and fails the test.
        const HoldClock clock(std::chrono::seconds(20));
        int previews = 0;
        m_driver.then("CVorschau", [&](QWidget *w) {
            ++previews;
            static_cast<QDialog *>(w)->reject();
        });
        click(sheet, sheet.LastPage()->m_pPreviewButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return previews == 1; }, 60000)) << m_messages.join('|').toStdString();
        QStringList sound = chosen.mid(1, used - 1);
        sound.sort();
        // The damaged photo's preview may have been tried already.
        QStringList pending = pendingPhotos();
        pending.removeAll(m_cut);
        ASSERT_EQ(pending, sound) << "every preview is held";

        bool waited = false;
        whenProgressShows(&sheet, [&](CProgressWnd &) { waited = true; });
        QStringList pendingAtTheCart;
        bool cartAsked = false;
        qb::setMessageHandler([this, &pendingAtTheCart, &cartAsked, pendingPhotos](const qb::MsgRequest &r) {
            if (!cartAsked) {
                cartAsked = true;
                pendingAtTheCart = pendingPhotos();
            }
            m_messages << r.text;
            return qb::MsgResult::Ok;
        });
        m_messages.clear();
        click(sheet, sheet.LastPage()->m_pOrder);
        ASSERT_TRUE(cartAsked) << "the order said nothing";
        qb::setMessageHandler([this](const qb::MsgRequest &r) {
            m_messages << r.text;
            return qb::MsgResult::Ok;
        });
        EXPECT_FALSE(waited);
        EXPECT_FALSE(clock.LetGo()) << "the order waited for the held previews";
        EXPECT_EQ(pendingAtTheCart, sound) << "the order waited for a photo the checks found sound";
        EXPECT_FALSE(sheet.IsEnded());
        m_hold = false;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !doc().PicturesLoading(); }, 60000));
        QTest::qWait(100);
        EXPECT_TRUE(pendingPhotos().isEmpty());
        int marked = 0;
        for (const auto &p : doc().m_pages)
            for (const CPictureObj *o : p->Objects())
                marked += o->m_strPicturePath == m_cut && o->m_bMissing;
        EXPECT_GE(marked, 1) << "the damaged photo is not marked on its page";
        EXPECT_TRUE(m_messages.filter(QFileInfo(m_cut).fileName()).isEmpty()) << m_messages.join('|').toStdString();
    });
}

// The book: Weiter goes to the last page at once with every check held,
// every photo still chosen and nothing told; the checks go on while the page
// is read, so "edit" waits for nothing and tells what they found.
TEST_F(WizardPictureChecks, TheBooksChecksGoOnWhileTheLastPageIsRead)
{
    onBookPictures([&](CAssisten_Buch &sheet, CAssistent_Buch3 &, CPictureListPane &pane) {
        holdChecks();
        click(sheet, pane.m_pAddAll);
        ASSERT_EQ(pane.m_pChosenList->count(), kPhotos + 2);
        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kLastPage) << "Weiter waited for the held checks";
        CAssistent_Buch4 &last = *sheet.LastPage();
        m_hold = false;
        EXPECT_EQ(pane.m_pChosenList->count(), kPhotos + 2);
        EXPECT_EQ(m_messages.filter(QFileInfo(m_cut).fileName()).size() +
                      m_messages.filter(QFileInfo(m_unreadable).fileName()).size(),
                  0)
            << m_messages.join('|').toStdString();

        // Every photo read by its check while the user stays on the page.
        std::map<unsigned, int> judged;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const auto &[width, d] : qbtest::takeDecodes())
                    judged[width] += d.all;
                for (unsigned width : m_widths)
                    if (judged[width] == 0)
                        return false;
                return true;
            },
            60000))
            << "the checks stopped while the last page was shown";
        bool waited = false;
        whenProgressShows(&sheet, [&](CProgressWnd &) { waited = true; });
        click(sheet, last.m_pEdit);
        EXPECT_FALSE(waited) << "edit waited for checks that had had their time";
        ASSERT_TRUE(sheet.IsEnded());
        EXPECT_EQ(pane.m_pChosenList->count(), kPhotos + 1);
        EXPECT_EQ(told(damagedWords()), 1) << m_messages.join('|').toStdString();
        EXPECT_EQ(told(refusedWords()), 1) << m_messages.join('|').toStdString();
    });
    // The editor finds the damaged photo again as it loads the book's
    // previews, and marks it, but does not tell it a second time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !doc().PicturesLoading(); }, 60000));
    int marked = 0;
    for (const auto &p : doc().m_pages)
        for (const CPictureObj *o : p->Objects())
            marked += o->m_strPicturePath == m_cut && o->m_bMissing;
    EXPECT_GE(marked, 1) << "the damaged photo is not in the book";
    EXPECT_EQ(m_messages.filter(QFileInfo(m_cut).fileName()).size(), 1) << m_messages.join('|').toStdString();
}

// A ring book's caption page shows the chosen photos page by page and keeps
// each caption with its place: its Weiter waits for their verdicts (the
// checks held until its progress window shows), so the unreadable photo is
// out and told before the caption page shows the photos that stay.
TEST_F(WizardPictureChecks, ARingBooksWeiterJudgesThePhotosItsCaptionPageShows)
{
    onBookPictures([&](CAssisten_Buch &sheet, CAssistent_Buch3 &page, CPictureListPane &pane) {
        addAllWithChecksHeld(sheet, pane);
        ASSERT_EQ(pane.m_pChosenList->count(), kPhotos + 2);
        bool shown = false;
        whenProgressShows(&sheet, [&](CProgressWnd &) {
            shown = true;
            m_hold = false;
        });
        next(sheet);
        EXPECT_TRUE(shown) << "Weiter did not wait for the checks";
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kCaptionPage) << m_messages.join('|').toStdString();
        EXPECT_EQ(told(refusedWords()), 1) << m_messages.join('|').toStdString();
        EXPECT_EQ(told(damagedWords()), 1) << m_messages.join('|').toStdString();
        EXPECT_FALSE(page.m_choices.chosen.contains(m_unreadable));
        EXPECT_EQ(page.m_choices.chosen.size(), kPhotos + 1);
        EXPECT_EQ(doc().m_selectedPictures, page.m_choices.chosen) << "the caption page shows other photos";
    }, "CC");
}

// A hardcover book's Weiter passes the ring books' caption page over on its
// way to the last page: nothing draws the first photo (the two made pictures
// taken out, a sound one), on the user-interface thread or elsewhere.
TEST_F(WizardPictureChecks, WeiterPassesTheCaptionPageOver)
{
    onBookPictures([&](CAssisten_Buch &sheet, CAssistent_Buch3 &page, CPictureListPane &pane) {
        holdChecks();
        auto release = qScopeGuard([&] { m_hold = false; });
        click(sheet, pane.m_pAddAll);
        ASSERT_EQ(pane.m_pChosenList->count(), kPhotos + 2);
        for (int k = 0; k < 2; ++k) {
            QListWidgetItem *item = pane.m_pChosenList->item(0);
            click(sheet, pane.m_pChosenList->viewport(), pane.m_pChosenList->visualItemRect(item).center());
            ASSERT_TRUE(item->isSelected());
            click(sheet, pane.m_pRemove);
        }
        ASSERT_EQ(QFileInfo(page.m_choices.chosen.value(0)).fileName(), QStringLiteral("foto00.jpg"));
        qbtest::takeDecodes();
        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kLastPage);
        for (const auto &[width, d] : qbtest::takeDecodes())
            EXPECT_EQ(d.all, 0) << "a photo " << width << " wide was decoded on the way";
    });
}

// A photo removed while its check waits is never judged and never told; the
// wizard closed while checks are outstanding leaves nothing behind (the
// workers finish with the pane, and no verdict reaches a list that is gone).
TEST_F(WizardPictureChecks, RemovingAndClosingWithChecksOutstanding)
{
    onBookPictures([&](CAssisten_Buch &sheet, CAssistent_Buch3 &page, CPictureListPane &pane) {
        addAllWithChecksHeld(sheet, pane);
        ASSERT_EQ(pane.m_pChosenList->count(), kPhotos + 2);
        // Photos beyond those the held workers took first are removed, one
        // click and "X" each.
        const int first = qb::usableCores() + 2;
        QStringList removed;
        for (int k = 0; k < 3; ++k) {
            QListWidgetItem *item = pane.m_pChosenList->item(first);
            removed << page.m_choices.chosen[first];
            pane.m_pChosenList->scrollToItem(item);
            click(sheet, pane.m_pChosenList->viewport(), pane.m_pChosenList->visualItemRect(item).center());
            ASSERT_TRUE(item->isSelected());
            ASSERT_EQ(pane.m_pChosenList->selectedItems().size(), 1);
            click(sheet, pane.m_pRemove);
        }
        ASSERT_EQ(pane.m_pChosenList->count(), kPhotos - 1);
        m_hold = false;
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane.PicturesUnjudged() == 0; }, 60000));
        QTest::qWait(100);
        std::map<unsigned, qbtest::Decodes> decodes = qbtest::takeDecodes();
        for (const QString &path : removed) {
            const int i = QFileInfo(path).fileName().mid(4, 2).toInt();
            EXPECT_EQ(decodes[m_widths[size_t(i)]].all, 0) << qPrintable(path) << " was judged after it was removed";
            EXPECT_FALSE(m_messages.join('|').contains(QFileInfo(path).fileName()));
        }

        // Again with the checks held, and the wizard closed while they run:
        // they are let go a moment after the close began, which waits for them.
        holdChecks();
        click(sheet, pane.m_pAddAll);
        std::thread release([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            m_hold = false;
        });
        const auto joined = qScopeGuard([&] { release.join(); });
        ASSERT_GT(pane.PicturesUnjudged(), 0);
        // The question whether to leave the wizard answered yes.
        qb::setWarningHandler([](const qb::WarningRequest &) { return qb::WarningAnswer{1, 0}; });
        const auto restore = qScopeGuard([] { qb::setWarningHandler(nullptr); });
        click(sheet, sheet.Button(CWizardSheet::kIdCancel));
        ASSERT_TRUE(sheet.IsEnded());
    });
    QTest::qWait(300);
    EXPECT_TRUE(doc().m_damagedPicturesTold.isEmpty()) << "the list forgets what it told when it closes";
    // The designer goes on: the wizard again, the photos added and the page left.
    m_hold = false;
    runWizard([&](CWizardSheet &s) {
        auto &sheet = static_cast<CAssisten_Buch &>(s);
        for (int i = 0; i < 5 && sheet.GetActiveIndex() != CAssisten_Buch::kPicturePage; ++i)
            next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kPicturePage);
    });
}

} // namespace
