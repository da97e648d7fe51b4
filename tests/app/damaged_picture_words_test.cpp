// The message on a damaged picture as the designer words it, in German and in
// English: the reason follows "is damaged" without saying it again.
#include "DesignerWindow.h"
#include "QtTestApp.h"

#include "platform/ImageLoader.h"

namespace {

class DamagedPictureWords : public qbtest::DesignerWindow {
protected:
    void TearDown() override
    {
        qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("language"), QString());
        DesignerWindow::TearDown();
    }
};

TEST_F(DamagedPictureWords, TheDamageIsNamedOnce)
{
    struct Case {
        int language;
        const char *word;
    } cases[] = {{1031, "beschädigt"}, {2057, "damaged"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), c.language);
        ASSERT_NO_FATAL_FAILURE(start("/buch"));
        for (qb::PictureFault fault : {qb::PictureFault::Undecodable, qb::PictureFault::Incomplete}) {
            const QString said = doc().AddedPictureMessage(qpath("IMG_0001.jpg"), {fault, QSize(400, 300), {}, 0});
            ASSERT_TRUE(said.contains(QStringLiteral("IMG_0001.jpg"))) << said.toStdString();
            // The first line names the picture and its damage; the rest asks for an undamaged file.
            const QString head = said.section(QLatin1Char('\n'), 0, 0);
            EXPECT_EQ(head.count(QString::fromUtf8(c.word), Qt::CaseInsensitive), 1) << said.toStdString();
        }
        frame()->close();
        m_app.reset();
    }
}

} // namespace
