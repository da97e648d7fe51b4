// A new project of one product, started the way the designer starts it, for
// the wizard and generator tests: warnings recorded, no progress cancel
// pending, the project the active document. With it the steps the wizard
// tests share: a language loaded, a click on a widget, the thumbnails awaited.
#pragma once
#include "pages/DocFixture.h"

#include "document/DrelmoDoc.h"
#include "platform/LanguageTexts.h"
#include "platform/Progress.h"
#include "platform/Warning.h"
#include "wizards/ThumbnailLoader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace qbtest {

class ProductTest : public DocTest {
protected:
    explicit ProductTest(const char *productSwitch) : m_productSwitch(productSwitch) {}
    void SetUp() override
    {
        DocTest::SetUp();
        qb::clearShownWarnings();
        qb::setProgressCancelAfter(-1);
        m_doc = makeDoc({QString::fromLatin1(m_productSwitch)});
        ASSERT_TRUE(m_doc->IsStartable());
        setActiveDocument(m_doc.get());
        m_doc->OnNewDocument();
        m_doc->CompleteStartUp();
        m_doc->m_bWarnings = false;
    }
    void TearDown() override
    {
        qb::setProgressCancelAfter(-1);
        setActiveDocument(nullptr);
        m_doc.reset();
        DocTest::TearDown();
    }
    CDrelmoDoc &doc() { return *m_doc; }
    // Loads the texts of the language in the folder ("Deutsch", "English").
    bool loadLanguage(const char *folder)
    {
        for (int i = 0; i < doc().m_pTexts->GetLanguageCount(); ++i)
            if (doc().m_pTexts->LanguageFolder(i) == QLatin1String(folder))
                return doc().m_pTexts->Load(i);
        return false;
    }

    std::unique_ptr<CDrelmoDoc> m_doc;

private:
    const char *m_productSwitch;
};

// A left click in the middle of the widget, as a user clicks a button.
inline void click(QWidget *w)
{
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Lets the loader's thumbnails arrive (a picture page's folder), 20 s at most.
inline void waitForThumbnails(const CWizardThumbnailLoader *loader)
{
    QElapsedTimer t;
    t.start();
    while (loader->IsRunning() && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
}

} // namespace qbtest
