// Sending one order item to the shop's upload server by HTTP: every file of
// the item in a multipart POST of its own (field "buchnummer", file part
// "bild"), then a closing request ("action" = "complete") whose reply decides
// whether the shop holds the whole order. Files the server confirmed move into
// the item's "complUpload" folder so a later attempt does not send them again;
// the closing reply may name files it lacks, and those move back.
//
// The caller owns the upload object and keeps it across items and attempts;
// retries, waits and moving the sent item belong to the caller. Runs on the
// user-interface thread; the library's worker thread sends, this side only
// polls its counters and shows progress with a Cancel button.
#pragma once
#include <QString>

#include <memory>

class CLanguageTexts;
class VqUpload;

// Where the order uploads go: the program folder's shop.ini, section [Http]
// (Host, Port, Path). No host is compiled in; without one nothing is sent.
struct HttpUploadConfig {
    QString host;
    int port = 80;
    QString path = QStringLiteral("/receive_data.php");

    static HttpUploadConfig Load();
    static HttpUploadConfig LoadFrom(const QString &iniPath);
    bool IsComplete() const { return !host.isEmpty(); }
};

// Thrown when the progress window cannot be shown; nothing was sent then.
struct CHTTPException {
    int m_nCode = 0;
    QString m_strText;
};

class CHTTPUpload {
public:
    CHTTPUpload();

    // 1 once the user cancelled a transfer; the owner reads it and sets it back to 0.
    int m_bCancelled = 0;
    HttpUploadConfig m_config;
    // Texts of the messages and the progress window; null: the active document's.
    const CLanguageTexts *m_pTexts = nullptr;
    // Where the library's error log goes after a reply other than 200.
    QString m_strErrorLogPath; // empty: "uploadError.xml" in the temporary folder
    int m_nPollMs = 100;

    // Sets time-out, chunk size, host, port and path on the upload object; 0.
    int Configure(VqUpload &upload);

    // Sends the item (an item folder, or one order file followed by its upload
    // list) and the closing request. True only when every file went through and
    // the server confirmed the order. report receives the names the server
    // lacks that cannot be offered again ("name; " each), else stays as passed.
    bool UploadFolder(VqUpload &upload, QString itemPath, QString *report);

    // Writes "upload_liste.txt" beside the file naming it; its path, or empty.
    static QString WriteUploadList(const QString &filePath);
    // Writes "upload_liste.txt" into the folder naming each of its files (not
    // its sub-folders, not the list itself), one a line ending in CR LF like
    // every upload list; 0, also when the list cannot be written.
    static int WriteFolderList(const QString &folder);

    // A trial upload to the shop's test script: the test picture as the file
    // part "bild" with "buchnummer" 22222, to the configured upload host and
    // port (80 unless shop.ini says otherwise) at
    // "/velu_1.02/upload_test_kal/zerbal/receive_data.php". Starts
    // in the background on an upload object of its own (kept until the next
    // trial or the end of this object) and returns 0; -1 without an upload
    // host or when the upload cannot start.
    int UploadTest(const QString &testPicture);
    // The trial's upload object (null before the first trial).
    VqUpload *TestUpload() const { return m_testUpload.get(); }

    // Moves the files the closing reply names back from sentFolder into
    // workFolder; returns the names that cannot be offered again, each with
    // "; ". A name with a path separator or ".." is never used as a path. A
    // rejection that names no file moves every file of sentFolder back: the
    // server names only what it lacks, so nothing counts as received then.
    static QString ParseReply(const QString &reply, const QString &workFolder, const QString &sentFolder);

    // The item's order number ("buchnummer") and whether it is a folder item.
    static QString OrderNumber(const QString &itemPath);
    static bool IsFolderItem(const QString &itemPath);

private:
    QString Tx(int key) const;

    std::shared_ptr<VqUpload> m_testUpload;
};
