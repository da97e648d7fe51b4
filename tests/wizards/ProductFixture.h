// A new project of one product, started the way the designer starts it, for
// the wizard and generator tests: warnings recorded, no progress cancel
// pending, the project the active document.
#pragma once
#include "pages/DocFixture.h"

#include "document/DrelmoDoc.h"
#include "platform/Progress.h"
#include "platform/Warning.h"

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

    std::unique_ptr<CDrelmoDoc> m_doc;

private:
    const char *m_productSwitch;
};

} // namespace qbtest
