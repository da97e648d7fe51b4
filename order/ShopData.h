// The partner and shop data file "dqgp.db" of a language folder: lines of a
// three-letter tag, one separator character and a value taken verbatim. Each
// byte is one character (ISO 8859-1); a CR before the LF is dropped; the last
// line of a tag wins; tags are compared exactly.
#pragma once
#include <QString>

class CDrelmoDoc;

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

    // The data file of the shop serving a country: "dqgp.db" in the language
    // folder whose language id is the country's code (the last such folder;
    // the first folder when none matches). Empty when no language is loaded.
    static QString FileForCountryCode(const CDrelmoDoc &doc, int code);
    // The same for the customer's country: the invoice address's country
    // when the order has one, else the customer's own.
    static QString FileForCustomer(const CDrelmoDoc &doc);
};
