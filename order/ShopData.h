// The partner and shop data file "dqgp.db" of a language folder: lines of a
// three-letter tag, one separator character and a value taken verbatim. Each
// byte is one character (ISO 8859-1); a CR before the LF is dropped; the last
// line of a tag wins; tags are compared exactly.
#pragma once
#include <QString>

struct ShopData {
    QString company;   // FFI
    QString account;   // FKO
    QString bankCode;  // FBL
    QString bankName;  // FBA
    QString bic;       // FBI
    QString iban;      // FIB
    QString street;    // FST
    QString postcode;  // FPL
    QString town;      // FOR
    QString country;   // FLA
    QString partner;   // PNR

    // Fills the fields whose tags the file has; false when it cannot be opened.
    bool Read(const QString &path);
    // Parses the file's bytes (for the readers of one tag).
    void Parse(const QByteArray &bytes);
    // The partner number of the data folder's file (empty when none); folder ends with '/'.
    static QString PartnerNumber(const QString &resFolder);
};
