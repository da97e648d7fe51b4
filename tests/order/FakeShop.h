// The fake shop of tests/order/fake_shop.py, started on 127.0.0.1 for one test:
// a test CA and a server certificate for 127.0.0.1 made by openssl in the
// test's folder, the shop's scripts over HTTPS and the event log over HTTP, and
// a record of every request in arrival order. The shop configuration pointing
// at it is written as "shop.ini" beside them and put in use.
#pragma once
#include "ClosedPort.h"
#include "order/ShopRequest.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace qbtest {

struct ShopHit {
    QString server; // "shop" or "log"
    QString path;
    QString raw;    // path and query as they arrived
    QJsonObject query;
    QString agent;
    QString referer;
    QString value(const char *key) const { return query.value(QLatin1String(key)).toString(); }
};

class FakeShop {
public:
    // Runs openssl with the arguments in folder; true on exit code 0.
    static bool openssl(const QString &folder, const QStringList &args)
    {
        QProcess p;
        p.setWorkingDirectory(folder);
        p.start(QStringLiteral("openssl"), args);
        return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    // A CA ("ca.pem") and a server certificate for 127.0.0.1 signed by it.
    static bool makeCertificates(const QString &folder, const QString &prefix = QString())
    {
        const QString ca = prefix + QStringLiteral("ca"), srv = prefix + QStringLiteral("server");
        QFile ext(folder + QLatin1Char('/') + prefix + QStringLiteral("ext.cnf"));
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
        ext.close();
        return openssl(folder, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca + ".key", "-out",
                                ca + ".pem", "-days", "2", "-subj", "/CN=quenbrook test CA"}) &&
               openssl(folder, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", srv + ".key", "-out", srv + ".csr",
                                "-subj", "/CN=127.0.0.1"}) &&
               openssl(folder, {"x509", "-req", "-in", srv + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
                                "-CAcreateserial", "-out", srv + ".pem", "-days", "2", "-extfile",
                                prefix + QStringLiteral("ext.cnf")});
    }

    // answers: JSON object merged over the shop's default answer table.
    bool start(const QString &folder, const QByteArray &answers = "{}")
    {
        m_folder = folder;
        QDir().mkpath(folder);
        if (!makeCertificates(folder))
            return false;
        QFile a(path("answers.json"));
        if (!a.open(QIODevice::WriteOnly) || a.write(answers) != answers.size())
            return false;
        a.close();
        // Its complaints go to the test's output, where they are read, and can
        // never fill a pipe nobody empties.
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start(QStringLiteral("python3"),
                     {QStringLiteral(QB_SOURCE_DIR "/tests/order/fake_shop.py"), "--cert", path("server.pem"), "--key",
                      path("server.key"), "--log", path("requests.jsonl"), "--answers", path("answers.json")});
        // The ports line comes once both servers listen. However long a busy
        // machine takes to start the interpreter, the line or the end of the
        // process comes.
        while (!m_proc.canReadLine())
            if (!m_proc.waitForReadyRead(-1))
                break;
        if (!m_proc.canReadLine())
            return false;
        const QStringList p = QString::fromLatin1(m_proc.readLine()).trimmed().split(QLatin1Char(' '));
        if (p.size() != 2)
            return false;
        shopPort = p[0].toInt();
        logPort = p[1].trimmed().toInt();
        writeConfig(shopPort, logPort, QString());
        return shopPort > 0 && logPort > 0;
    }

    // Writes shop.ini for the given ports and puts it in use.
    void writeConfig(int shop, int log, const QString &probeUrl, const QString &caFile = QStringLiteral("ca.pem"))
    {
        QFile ini(path("shop.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Shop]\nShopHost=127.0.0.1\nShopPort=%1\nLogHost=127.0.0.1\nLogPort=%2\n"
                                 "ProbeUrl=%3\nCaFile=%4\nTimeoutMs=10000\n")
                      .arg(shop)
                      .arg(log)
                      .arg(probeUrl, caFile)
                      .toUtf8());
        ini.close();
        Shop::UseConfig(Shop::LoadConfig(path("shop.ini")));
    }

    ~FakeShop()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
        Shop::CurrentConfig(true);
    }

    QString path(const char *name) const { return m_folder + QLatin1Char('/') + QLatin1String(name); }

    // Every request so far, in arrival order.
    std::vector<ShopHit> hits() const
    {
        std::vector<ShopHit> out;
        QFile f(path("requests.jsonl"));
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            out.push_back({o["server"].toString(), o["path"].toString(), o["raw"].toString(), o["query"].toObject(),
                           o["agent"].toString(), o["referer"].toString()});
        }
        return out;
    }
    std::vector<ShopHit> shopHits() const
    {
        std::vector<ShopHit> out;
        for (const ShopHit &h : hits())
            if (h.server == QLatin1String("shop"))
                out.push_back(h);
        return out;
    }
    void clearHits() const { QFile::remove(path("requests.jsonl")); }

    int shopPort = 0;
    int logPort = 0;

private:
    QString m_folder;
    QProcess m_proc;
};

} // namespace qbtest
