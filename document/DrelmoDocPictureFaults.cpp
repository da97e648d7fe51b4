// Telling the user about a picture that cannot be used as it is.
#include "document/DrelmoDoc.h"

#include "platform/ImageLoader.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/PictureCost.h"

#include <QDir>
#include <QFileInfo>

PlaceholderCaptions CDrelmoDoc::PlaceholderTexts() const
{
    PlaceholderCaptions c;
    if (m_pTexts) {
        c.picture = m_pTexts->Text(TextKey::MainText18);
        c.text = m_pTexts->Text(TextKey::MainText19);
        c.missing = m_pTexts->Text(TextKey::PictureMarkMissing);
        c.damaged = m_pTexts->Text(TextKey::PictureMarkDamaged);
    }
    return c;
}

// Gives the tip for a picture object marked missing, and an empty string for text objects, for
// pictures in order and while no language texts are loaded. Without a recorded damage the file
// itself is reported missing; with one, the tip names the reason too.
QString CDrelmoDoc::MissingPictureTip(const CPictureObj &obj) const
{
    if (!obj.m_bMissing || obj.m_bText || !m_pTexts)
        return QString();
    const QString file = QDir::toNativeSeparators(obj.MissingFile());
    if (obj.m_nDamage == qb::PictureFault::None)
        return m_pTexts->Text(TextKey::PictureTipMissing).arg(file);
    qb::PictureStatus status;
    // The fault and size kept by the object are put back into a status, so that the tip words a
    // fault just as the messages do.
    status.fault = obj.m_nDamage;
    status.size = obj.GetImageSize();
    // The reason on a line of its own; the line break goes in before the
    // path, which may hold "/n" itself.
    return m_pTexts->Text(TextKey::PictureTipDamaged)
        .replace(QLatin1String("/n"), QLatin1String("\n"))
        .arg(file, PictureFaultText(status));
}

QString CDrelmoDoc::PictureFaultText(const qb::PictureStatus &status) const
{
    return PictureFaultText(m_pTexts.get(), status);
}

// Needs no document, only the texts, which may be null: then the status's own wording is used.
// That wording also serves a fault without a case below.
QString CDrelmoDoc::PictureFaultText(const CLanguageTexts *texts, const qb::PictureStatus &status)
{
    if (!texts)
        return status.text();
    switch (status.fault) {
    case qb::PictureFault::None: return QString();
    case qb::PictureFault::Unreadable: return texts->Text(TextKey::PictureFaultUnreadable);
    case qb::PictureFault::NotPicture: return texts->Text(TextKey::PictureFaultNotPicture);
    case qb::PictureFault::TooLarge:
        // The arguments fill the places from the lowest number up: width, height, then the limit
        // in millions of pixels. Chaining is harmless here, since digits cannot bring in a new
        // place marker.
        return texts->Text(TextKey::PictureFaultTooLarge)
            .arg(status.size.width())
            .arg(status.size.height())
            .arg(qb::kMaxPicturePixels / 1'000'000);
    case qb::PictureFault::TooMuchMemory:
        return texts->Text(TextKey::PictureFaultTooMuchMemory)
            .arg(status.size.width())
            .arg(status.size.height())
            .arg(qb::memoryMb(status.memory))
            .arg(qb::memoryMb(qb::pictureMemoryBudget()));
    case qb::PictureFault::Incomplete: return texts->Text(TextKey::PictureFaultIncomplete);
    case qb::PictureFault::Undecodable: return texts->Text(TextKey::PictureFaultUndecodable);
    case qb::PictureFault::TooMuchBesides:
        return texts->Text(TextKey::PictureFaultTooMuchBesides).arg(qb::memoryMb(qb::picdata::kPictureAllowance));
    case qb::PictureFault::TooManyScans:
        return texts->Text(TextKey::PictureFaultTooManyScans).arg(qb::picdata::kJpegMostScans);
    }
    return status.text();
}

// Preparing and taking are separate steps; without a list of verdicts, TakeAddedPicture reports a
// fault at once in a message box.
int CDrelmoDoc::AddPicture(CPictureObj &obj, const QString &path)
{
    return TakeAddedPicture(obj, CPictureObj::PreparePicture(path, obj.GetColorMatrix()));
}

// Hands a prepared picture to the object and returns what the adopting call gave. With a verdicts
// list nothing is shown: each picture, good or bad, is added to the list, which
// TellPictureVerdicts can turn into one message for many pictures.
int CDrelmoDoc::TakeAddedPicture(CPictureObj &obj, CPictureObj::PreparedPicture prepared, qb::PictureVerdicts *verdicts)
{
    // Path, status and damage are taken out first, because prepared may be moved from when the
    // object adopts it.
    const QString path = prepared.path;
    const qb::PictureStatus status = prepared.status;
    const bool damaged = prepared.Damaged();
    const int taken = damaged ? obj.AdoptDamagedPicture(prepared) : obj.AdoptPicture(std::move(prepared));
    if (verdicts) {
        // A picture that gave no pixels and named no fault cannot be used all the same.
        qb::PictureStatus judged = status;
        if (!taken && judged.ok())
            judged.fault = qb::PictureFault::Undecodable;
        verdicts->emplace_back(path, judged);
        return taken;
    }
    // JudgeChosenPicture and TellPictureVerdicts enter a damaged path in this set, so the user is
    // not told of it again here. A refused picture is reported each time.
    if (damaged && m_damagedPicturesTold.contains(path))
        return taken;
    const QString message = AddedPictureMessage(path, status);
    if (!message.isEmpty())
        qb::messageBox(message, QString(), qb::MsgButtons::Ok, qb::MsgIcon::Warning);
    return taken;
}

QString CDrelmoDoc::AddedPictureMessage(const QString &path, const qb::PictureStatus &status) const
{
    if (status.ok() || !m_pTexts)
        return QString();
    if (!IsDamagedPicture(status))
        return UnusablePictureMessage(path, status);
    // Both arguments go in with one call, so a "%1" or "%2" in a file name is not taken for a
    // place to fill.
    QString message = m_pTexts->Text(TextKey::MessagesPictureDamaged).arg(QFileInfo(path).fileName(), PictureFaultText(status));
    // The breaks can go in after the arguments here, since a bare file name holds no "/".
    message.replace(QLatin1String("/n"), QLatin1String("\n"));
    return message;
}

// Joins the faults into one text, naming each path once. The caller's set says which paths to pass
// over and takes up the newly named ones.
QString CDrelmoDoc::PictureVerdictsMessage(const qb::PictureVerdicts &verdicts, QSet<QString> &told) const
{
    QStringList named;
    for (const auto &[path, status] : verdicts) {
        if (status.ok() || told.contains(path))
            continue;
        told.insert(path);
        named << AddedPictureMessage(path, status);
    }
    // Without language texts AddedPictureMessage gives empty strings, which would otherwise leave
    // blank paragraphs in the message.
    named.removeAll(QString());
    return named.join(QLatin1String("\n\n"));
}

bool CDrelmoDoc::TellPictureVerdicts(const qb::PictureVerdicts &verdicts)
{
    // The message works on a copy of the set; only damaged paths are then entered in the member.
    // For a damaged, a again, b refused and b again, the box names a and b once each and the
    // result is true. The same list next time names only b.
    QSet<QString> told = m_damagedPicturesTold;
    const QString message = PictureVerdictsMessage(verdicts, told);
    bool refused = false;
    for (const auto &[path, status] : verdicts) {
        if (IsDamagedPicture(status))
            m_damagedPicturesTold.insert(path);
        else if (!status.ok())
            refused = true;
    }
    if (!message.isEmpty())
        qb::messageBox(message, QString(), qb::MsgButtons::Ok, qb::MsgIcon::Warning);
    return refused;
}

// The status is a copy because it may be completed here: one without a fault, for a picture that
// still could not be used, is reported as undecodable.
QString CDrelmoDoc::UnusablePictureMessage(const QString &path, qb::PictureStatus status) const
{
    if (status.ok())
        status.fault = qb::PictureFault::Undecodable;
    if (!m_pTexts)
        return QFileInfo(path).fileName() + QLatin1String(": ") + status.text();
    QString message = m_pTexts->Text(TextKey::MessagesPictureRefused).arg(QFileInfo(path).fileName(), PictureFaultText(status));
    message.replace(QLatin1String("/n"), QLatin1String("\n"));
    return message;
}

QString CDrelmoDoc::UnusablePictureMessage(const QString &path) const
{
    return UnusablePictureMessage(path, qb::checkPictureFile(path));
}

bool CDrelmoDoc::IsDamagedPicture(const qb::PictureStatus &status)
{
    // An otherwise empty prepared picture carries the status, so the rule for what counts as
    // damaged stays in CPictureObj alone.
    CPictureObj::PreparedPicture judged;
    judged.status = status;
    return judged.Damaged();
}

// Judges a file the user has chosen; a known status saves checking it again. For a damaged picture
// the message is handed back for the caller to show, and the path counts as told from then on. A
// refused picture leaves the message empty and shows only in the returned status.
qb::PictureStatus CDrelmoDoc::JudgeChosenPicture(const QString &path, QString &damagedMessage,
                                                 const qb::PictureStatus *known)
{
    damagedMessage.clear();
    const qb::PictureStatus status = known ? *known : qb::checkPictureFile(path);
    if (IsDamagedPicture(status)) {
        damagedMessage = AddedPictureMessage(path, status);
        m_damagedPicturesTold.insert(path);
    }
    return status;
}
