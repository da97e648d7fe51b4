// A project document built as the designer builds it, on the shipped data or
// on a fixture folder, with the settings, the home folder and the clock kept
// away from the real ones, and message boxes recorded instead of shown.
#pragma once
#include "TestUtil.h"

#include "document/DrelmoDoc.h"
#include "platform/Clock.h"
#include "platform/DataFolder.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"

#include <QDateTime>
#include <QStringList>
#include <gtest/gtest.h>
#include <cstdlib>
#include <memory>

namespace qbtest {

inline QString shippedData() { return QStringLiteral(QB_SOURCE_DIR "/data"); }

// Index of the document's format with that code; -1 when it has none.
inline int formatWithCode(const CDrelmoDoc &doc, const char *code)
{
    for (int i = 0; i < CDrelmoDoc::kFormats; ++i)
        if (doc.m_formats[i].m_strCode == QLatin1String(code))
            return i;
    return -1;
}

// The codes of the document's formats, in table order (empty ones included).
inline QStringList formatCodes(const CDrelmoDoc &doc)
{
    QStringList codes;
    for (const FormatRecord &f : doc.m_formats)
        codes << f.m_strCode;
    return codes;
}

// The files of the layouts that serve the format with that number, in order.
inline QStringList layoutsOfFormat(const QVector<LayoutRecord> &layouts, int idNr)
{
    QStringList files;
    for (const LayoutRecord &l : layouts)
        if (l.m_strProductIds.contains(QString::number(idNr)))
            files << l.m_strFile;
    return files;
}

class DocTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("XDG_CONFIG_HOME", (m_tmp / "config").c_str(), 1);
        setenv("HOME", (m_tmp / "home").c_str(), 1);
        qb::Profile::reset();
        qb::setDataFolder(shippedData());
        qb::setFixedNow(QDateTime(QDate(2026, 3, 15), QTime(12, 0)));
        qb::clearShownMessages();
    }
    void TearDown() override
    {
        qb::setFixedNow(QDateTime());
        qb::Profile::reset();
        CDrelmoDoc::SetUi(DocumentUi{});
        CDrelmoDoc::SetCommandLine({});
    }

    std::unique_ptr<CDrelmoDoc> makeDoc(const QStringList &args = {})
    {
        CDrelmoDoc::SetCommandLine(args);
        return std::make_unique<CDrelmoDoc>();
    }
    // The texts of the message boxes shown so far.
    static QStringList messages()
    {
        QStringList out;
        for (const qb::MsgRequest &r : qb::shownMessages())
            out << r.text;
        return out;
    }
    std::string path(const std::string &rel) const { return m_tmp / rel; }
    QString qpath(const std::string &rel) const { return QString::fromStdString(m_tmp / rel); }

    TempDir m_tmp;
};

} // namespace qbtest
