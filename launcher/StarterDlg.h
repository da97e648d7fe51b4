// The launcher's start dialog: a borderless rounded window with a background
// picture, up to five product buttons chosen by the language file's product
// mask, the partner number and four buttons along the bottom. A product button
// starts the designer from the program folder with the product's switch and
// closes the launcher a second later. The update check runs once on a worker
// thread at start-up and again from its button; the worker only fetches, the
// user-interface thread shows what it found.
#pragma once
#include "launcher/HoverButton.h"
#include "launcher/StarterTexts.h"

#include <QDialog>
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QThread>

class CUpdateThread;

// The products in the order of the mask's values 32, 16, 8, 4, 2.
enum StarterProduct { ProductBook, ProductPoster, ProductCalendar, ProductCards, ProductPrints, ProductCount };

// Which products a mask text shows (the decimal number at its start).
struct ProductChoice {
    bool shown[ProductCount] = {false, false, false, false, false};
    int count = 0;
};
ProductChoice ProductsFromMask(const QString &maskText);

class CStarterDlg : public QDialog {
    Q_OBJECT
public:
    // programFolder: where the designer lives; empty means beside this program.
    // The language files come from the data folder's "res".
    explicit CStarterDlg(const QString &programFolder = QString(), QWidget *parent = nullptr);
    ~CStarterDlg() override;

    // Milliseconds each update check waits before it asks (tests set 0).
    static int s_nUpdateDelayMs;

    bool WriteLanguageSetting(const QString &name, const QString &valueText);
    // Runs the check on the calling (user-interface) thread; 1 when a newer
    // version was shown, 0 when the server has none, -1 when the check failed.
    int CheckForUpdate();

    // The product's name and description rectangles of the current layout
    // (empty for a product not shown, and for descriptions the layout omits).
    QRect NameRect(int product) const { return m_rcName[product]; }
    QRect DescriptionRect(int product) const { return m_rcDescription[product]; }
    CHoverButton *ProductButton(int product);
    QString DesignerPath() const;
    QString OpenProjectFilter() const;
    // The offline order program beside the launcher.
    QString OfflineProgramPath() const;
    // Starts the offline order program without arguments and closes the
    // launcher at once; when it cannot start, says why ("Error to run ...")
    // and stays. True when it started.
    bool StartOfflineProgram();

    QFont m_fontTitle, m_fontName, m_fontDescription, m_fontPartner;
    int m_nProductCount = 0;
    bool m_bShowBook = false, m_bShowPoster = false, m_bShowCalendar = false, m_bShowCards = false,
         m_bShowPrints = false;
    CUpdateThread *m_pUpdateThread = nullptr;
    QPixmap m_bmpBackground;
    bool m_bInitialized = false;
    int m_nLanguage = 0;
    CStarterTexts *m_pTexts = nullptr;
    QString m_strLanguagePath; // ends with '/'
    QString m_strPartnerNumber;
    CHoverButton m_btnPoster, m_btnBook, m_btnCalendar, m_btnCards, m_btnPrints, m_btnOpen, m_btnPrices,
        m_btnUpdate, m_btnQuit;

public slots:
    void OnPoster();
    void OnBuch();
    void OnKalender();
    void OnKarte();
    void OnFotos();
    void OnOpenProject();
    void OnPrices();
    void OnUpdate();

signals:
    // After a successful start, just before the one-second wait begins.
    void designerStarted(const QString &program, const QStringList &arguments);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void OnUpdateOffer(bool newer, const QString &url, const QString &message);

private:
    void OnInitDialog();
    int ChooseLanguage();
    void ReadPartnerNumber();
    void Layout();
    void StartDesigner(const QString &productSwitch);
    void CloseAfterSecond();

    QString m_strProgramFolder;
    QRect m_rcName[ProductCount];
    QRect m_rcDescription[ProductCount];
};

// The update dialog: the server's message and a link to the download page,
// which is opened in the browser only when it is an https address of the shop.
class CDilalogUpdateInfo : public QDialog {
    Q_OBJECT
public:
    explicit CDilalogUpdateInfo(QWidget *parent = nullptr);
    void SetText(const QString &text);
    void SetURL(const QString &url);
    QString Text() const { return m_strText; }
    QString URL() const { return m_strURL; }
    // What a click on the link does.
    void OpenLink();

private:
    QString m_strText;
    QString m_strURL;
    class QLabel *m_text = nullptr;
    class QLabel *m_link = nullptr;
};

// The worker of the update check: copies of everything it needs are taken at
// construction, so it reads nothing the user-interface thread owns.
class CUpdateThread : public QThread {
    Q_OBJECT
public:
    CUpdateThread(const QString &server, const QString &shopHost, const QString &version, int delayMs);

signals:
    void offerReady(bool newer, const QString &url, const QString &message);

protected:
    void run() override;

private:
    QString m_server, m_shopHost, m_version;
    int m_delayMs;
};
