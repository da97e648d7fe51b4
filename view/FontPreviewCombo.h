// A font list whose entries can show each face in its own font. It lists the
// scalable families of Qt's font database, never the vertical forms whose
// names begin with '@'. The windows that offer a font place one.
// User-interface thread only.
#pragma once
#include "document/Colorref.h"

#include <QComboBox>
#include <QStringList>

class CFontPreviewCombo : public QComboBox {
    Q_OBJECT
public:
    enum PreviewStyle { PreviewFaceName, PreviewPlainName, PreviewNameAndSample, PreviewSampleAndName, PreviewSample };

    explicit CFontPreviewCombo(QWidget *parent = nullptr);

    void SetPreviewStyle(int style, bool refill);
    int GetPreviewStyle() const { return m_nPreviewStyle; }
    void SetFontHeight(int height, bool refill);
    int GetFontHeight() const { return m_nFontHeight; }
    void FillFontList();
    // Selects the first entry that begins with face, else the first entry.
    void SelectFace(const QString &face);

    // The families the list offers, in its order.
    static QStringList ListedFamilies();

private:
    QString m_strSample = QStringLiteral("abcdeABCDE");
    int m_nPreviewStyle = PreviewNameAndSample;
    int m_nFontHeight = 16;
};
