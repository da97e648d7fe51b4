// What a window shows as text, for the checks that every window speaks the
// chosen language: the texts its labels, buttons and painted panels draw (read
// by painting the window into a device that keeps the drawn text instead of
// pixels), visible labels and buttons without text, and texts that are a
// language key's name instead of its text.
#pragma once
#include "platform/LanguageTexts.h"
#include "platform/TextKeys.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTransform>
#include <QWidget>

#include <climits>
#include <utility>
#include <vector>

namespace qbtest {

// A paint engine that draws nothing and keeps every text item drawn.
class TextRecordingEngine : public QPaintEngine {
public:
    TextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &state) override
    {
        if (state.state() & QPaintEngine::DirtyTransform)
            m_transform = state.transform();
    }
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override {}
    void drawPath(const QPainterPath &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawRects(const QRectF *, int) override {}
    void drawLines(const QLineF *, int) override {}
    void drawEllipse(const QRectF &) override {}
    void drawPoints(const QPointF *, int) override {}
    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        texts << item.text();
        baselines << m_transform.map(p);
    }
    Type type() const override { return QPaintEngine::User; }
    QStringList texts;
    QList<QPointF> baselines; // where each text starts, in the painted window's pixels

private:
    QTransform m_transform;
};

class TextRecordingDevice : public QPaintDevice {
public:
    explicit TextRecordingDevice(QSize size) : m_size(size) {}
    QPaintEngine *paintEngine() const override { return &m_engine; }
    QStringList texts() const { return m_engine.texts; }
    QList<QPointF> baselines() const { return m_engine.baselines; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    QSize m_size;
    mutable TextRecordingEngine m_engine;
};

// Every text the window draws, its children's included, in drawing order.
inline QStringList drawnTexts(QWidget &w)
{
    TextRecordingDevice device(w.size());
    w.render(&device);
    QStringList out;
    for (const QString &t : device.texts())
        if (!t.trimmed().isEmpty())
            out << t.trimmed();
    return out;
}

// The texts the window draws itself with where each starts (the left end of
// its baseline), in drawing order.
inline QList<QPair<QString, QPointF>> drawnTextsAt(QWidget &w)
{
    TextRecordingDevice device(w.size());
    w.render(&device, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    QList<QPair<QString, QPointF>> out;
    const QStringList texts = device.texts();
    const QList<QPointF> at = device.baselines();
    for (qsizetype i = 0; i < texts.size(); ++i)
        out << qMakePair(texts[i], at[i]);
    return out;
}

// Visible labels without text and picture, visible buttons without text and
// icon, named by class and object name.
inline QStringList emptyControls(QWidget &top)
{
    QStringList out;
    for (QWidget *w : top.findChildren<QWidget *>()) {
        if (!w->isVisibleTo(&top) || w->width() <= 0 || w->height() <= 0)
            continue;
        const QString name = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
        if (auto *l = qobject_cast<QLabel *>(w); l && l->text().trimmed().isEmpty() && l->pixmap().isNull())
            out << name;
        // A colour picker shows its colour, not a text.
        if (auto *b = qobject_cast<QAbstractButton *>(w);
            b && b->text().trimmed().isEmpty() && b->icon().isNull() && !w->inherits("CColourPicker"))
            out << name;
    }
    return out;
}

// Visible buttons whose text holds a character no font of the system can draw
// (the user sees an empty box instead), named with the text.
inline QStringList glyphsMissing(QWidget &top)
{
    QStringList out;
    for (auto *b : top.findChildren<QAbstractButton *>()) {
        if (!b->isVisibleTo(&top))
            continue;
        const QFontMetrics metrics(b->font());
        const QString text = b->text();
        for (char32_t c : text.toUcs4())
            if (c > 0x20 && !metrics.inFontUcs4(c)) {
                out << QString::fromLatin1(b->metaObject()->className()) + QLatin1Char(' ') + text;
                break;
            }
    }
    return out;
}

// Pairs of visible controls (buttons, labels, fields, lists) of which one
// covers part of the other, named by class and object name.
inline QStringList overlappingControls(QWidget &top)
{
    std::vector<std::pair<QWidget *, QRect>> controls;
    for (QWidget *w : top.findChildren<QWidget *>()) {
        if (!w->isVisibleTo(&top) || w->width() <= 0 || w->height() <= 0)
            continue;
        if (!qobject_cast<QAbstractButton *>(w) && !qobject_cast<QLabel *>(w) &&
            !w->inherits("QLineEdit") && !w->inherits("QAbstractScrollArea") && !w->inherits("QComboBox"))
            continue;
        // Parts of a compound control (a list's scroll bars, a combo's field) belong to it.
        bool part = false;
        for (const auto &[other, r] : controls)
            part = part || other->isAncestorOf(w);
        if (!part)
            controls.emplace_back(w, QRect(w->mapTo(&top, QPoint(0, 0)), w->size()));
    }
    auto name = [](QWidget *w) {
        return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
    };
    QStringList out;
    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t j = i + 1; j < controls.size(); ++j)
            if (controls[i].second.intersects(controls[j].second))
                out << name(controls[i].first) + QStringLiteral(" / ") + name(controls[j].first);
    return out;
}

// Texts that are a key's name where a text belongs: the whole text is a key
// name that is no key's real text ("Help" is ButtonHelp's English text, not
// an unfilled key), or a word of it is a key name with a digit in it
// ("Cart4Text12"), which no wording uses.
class KeyNameCheck {
public:
    explicit KeyNameCheck(const CLanguageTexts &texts)
    {
        for (int i = 0; i < kTextKeyCount; ++i) {
            const QString name = QString::fromLatin1(kTextKeys[i].key);
            m_names.insert(name);
            QString text = texts.Text(TextKey(i));
            text.remove(QLatin1Char('&'));
            if (text != name)
                m_realTexts.insert(text.trimmed());
        }
    }
    QStringList keyNamesIn(const QStringList &shown) const
    {
        static const QRegularExpression word(QStringLiteral("[A-Za-z0-9_]+"));
        QStringList out;
        for (QString t : shown) {
            t.remove(QLatin1Char('&'));
            t = t.trimmed();
            if (m_names.contains(t) && !m_realTexts.contains(t)) {
                out << t;
                continue;
            }
            for (auto it = word.globalMatch(t); it.hasNext();) {
                const QString w = it.next().captured();
                if (m_names.contains(w) && w.contains(QRegularExpression(QStringLiteral("[0-9]"))) &&
                    !m_realTexts.contains(w))
                    out << t;
            }
        }
        return out;
    }

private:
    QSet<QString> m_names;
    QSet<QString> m_realTexts;
};

// True when the start of text (its first line, or the part of it a wrapped
// line shows) was drawn.
inline bool wasDrawn(const QStringList &drawn, QString text)
{
    text = text.replace(QLatin1String("/n"), QLatin1String("\n")).remove(QLatin1Char('&')).trimmed();
    const QString first = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (first.isEmpty())
        return false;
    for (const QString &d : drawn) {
        const QString piece = QString(d).remove(QLatin1Char('&'));
        if (first.startsWith(piece) && piece.size() >= qMin<qsizetype>(first.size(), 3))
            return true;
        if (piece.startsWith(first))
            return true;
    }
    return false;
}

// Words and letters only German text has: a text of the English walk with one
// of them is German where the language's text belongs.
inline QStringList germanIn(const QStringList &shown)
{
    static const QRegularExpression german(
        QStringLiteral("[äöüÄÖÜß]|\\b(und|oder|der|die|das|den|dem|des|ein|eine|einen|nicht|Sie|Ihr|Ihre|Ihren|bitte|Bitte|"
                       "Seite|Seiten|Bild|Bilder|Weiter|Zurück|Abbrechen|Hilfe|Fertig|Buch|Kalender|Karte|Karten|"
                       "bestellen|Bestellen|Zahlung|Versand|Vorschau|Schrift|Farbe|wählen|Sie|mit|für|auf|zum|zur|"
                       "Preise|Schließen|Speichern|Datei|Warnung|Fehler|Warenkorb|von|wird|Ihrem|Konto|Kontoinhaber|"
                       "Kreditinstitut|Zahlungsart|Versandart|USt|Achtung|Weiter mit|Jahr|Monat|Kalenderwoche|KW|Ja|Nein|"
                       "Designvorlagen|Programm|beenden|Anzahl|Empfehlung|Texte|Farben|Bilderordner|Jahreskalender|"
                       "gestalten|Freigestalten|Assistent|Datenupload|Kalendarium|erzeugt|werden|kann|Achtung|"
                       "abgeschlossen|Hier|Produkt|optimale)\\b"));
    QStringList out;
    for (const QString &t : shown)
        if (german.match(t).hasMatch())
            out << t;
    return out;
}

} // namespace qbtest
