// Font names of the Windows original (MS Sans Serif, MS Shell Dlg, Tahoma,
// Arial ...) mapped to installed families of about the same metrics, so that
// texts laid out for them keep fitting their boxes. Idempotent; call once a
// QGuiApplication exists, before the first window is built.
#pragma once

namespace qb {

void installFontSubstitutions();

} // namespace qb
