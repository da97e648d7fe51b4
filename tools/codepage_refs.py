"""Outside references for the code pages the library converts with tables.

Shared by tools/gen_codepages.py (which builds the stored tables from them)
and by the tests (which compare the converter with the same references).
A reference is ("py", codec name) for Python's codecs or ("iconv", name) for
glibc's iconv; None marks a code page that no reference on this machine has.

Code pages without a reference are not available: 10005 (Mac Hebrew), 10021
(Mac Thai), 20838 (IBM Thai), 20924 (IBM 924, Latin-1 EBCDIC with the euro
sign) have no mapping source here, and 10001 (Mac Japanese) is Shift_JIS
plus a difference list of the Mac's own vertical forms and symbols that no
reference here gives. Their rows hold no table, and the converter refuses
them with an error naming the page rather than converting some other way
(README.md lists them).
- 51936 (EUC-CN) loads the table of 936 (GBK), whose double-byte part is
  EUC-CN's for every GB2312 character.
Mappings the stored format cannot hold: the three-byte JIS X 0212 codes of
EUC-JP (51932) and the combining-diacritic pairs of T.61 (20261) and ISO 6937
(20269) are not converted.
The reference for 20105 (IA5 IRV) is glibc's ISO_646.IRV:1991, i.e. ASCII.
"""
import codecs
import ctypes
import ctypes.util

SINGLE_BYTE = {
    37: ("py", "cp037"), 437: ("py", "cp437"), 500: ("py", "cp500"),
    708: ("iconv", "ASMO-708"), 720: ("py", "cp720"), 737: ("py", "cp737"),
    775: ("py", "cp775"), 850: ("py", "cp850"), 852: ("py", "cp852"),
    855: ("py", "cp855"), 857: ("py", "cp857"), 858: ("py", "cp858"),
    860: ("py", "cp860"), 861: ("py", "cp861"), 862: ("py", "cp862"),
    863: ("py", "cp863"), 864: ("py", "cp864"), 865: ("py", "cp865"),
    866: ("py", "cp866"), 869: ("py", "cp869"), 870: ("iconv", "IBM870"),
    874: ("py", "cp874"), 875: ("py", "cp875"), 1026: ("py", "cp1026"),
    1047: ("iconv", "IBM1047"), 1140: ("py", "cp1140"),
    1141: ("iconv", "IBM1141"), 1142: ("iconv", "IBM1142"), 1143: ("iconv", "IBM1143"),
    1144: ("iconv", "IBM1144"), 1145: ("iconv", "IBM1145"), 1146: ("iconv", "IBM1146"),
    1147: ("iconv", "IBM1147"), 1148: ("iconv", "IBM1148"), 1149: ("iconv", "IBM1149"),
    1250: ("py", "cp1250"), 1251: ("py", "cp1251"), 1252: ("py", "cp1252"),
    1253: ("py", "cp1253"), 1254: ("py", "cp1254"), 1255: ("py", "cp1255"),
    1256: ("py", "cp1256"), 1257: ("py", "cp1257"), 1258: ("py", "cp1258"),
    10000: ("py", "mac_roman"), 10004: ("py", "mac_arabic"), 10005: None,
    10006: ("py", "mac_greek"), 10007: ("py", "mac_cyrillic"), 10010: ("py", "mac_romanian"),
    10017: ("iconv", "MAC-UK"), 10021: None, 10029: ("py", "mac_latin2"),
    10079: ("py", "mac_iceland"), 10081: ("py", "mac_turkish"), 10082: ("py", "mac_croatian"),
    20105: ("iconv", "ISO_646.IRV:1991"), 20106: ("iconv", "DIN_66003"),
    20107: ("iconv", "SEN_850200_B"), 20108: ("iconv", "NS_4551-1"),
    20127: ("py", "ascii"), 20261: ("iconv", "T.61-8BIT"), 20269: ("iconv", "ISO_6937"),
    20273: ("py", "cp273"), 20277: ("iconv", "IBM277"), 20278: ("iconv", "IBM278"),
    20280: ("iconv", "IBM280"), 20284: ("iconv", "IBM284"), 20285: ("iconv", "IBM285"),
    20290: ("iconv", "IBM290"), 20297: ("iconv", "IBM297"), 20420: ("iconv", "IBM420"),
    20423: ("iconv", "IBM423"), 20424: ("py", "cp424"), 20838: None,
    20866: ("py", "koi8_r"), 20871: ("iconv", "IBM871"), 20880: ("iconv", "IBM880"),
    20905: ("iconv", "IBM905"), 20924: None, 21025: ("iconv", "IBM1025"),
    21866: ("py", "koi8_u"),
    28591: ("py", "iso8859_1"), 28592: ("py", "iso8859_2"), 28593: ("py", "iso8859_3"),
    28594: ("py", "iso8859_4"), 28595: ("py", "iso8859_5"), 28596: ("py", "iso8859_6"),
    28597: ("py", "iso8859_7"), 28598: ("py", "iso8859_8"), 28599: ("py", "iso8859_9"),
    28603: ("py", "iso8859_13"), 28605: ("py", "iso8859_15"), 38598: ("py", "iso8859_8"),
}

# Multi-byte pages: the reference, and the lead and trail byte ranges that
# are probed for double-byte codes.
MULTI_BYTE = {
    932: ("iconv", "CP932"), 936: ("iconv", "CP936"), 949: ("py", "cp949"),
    950: ("py", "cp950"), 1361: ("py", "johab"), 51932: ("py", "euc_jp"),
    51949: ("py", "euc_kr"), 10001: None,
}
# Pages that load another page's stored text (51936 is GB2312 inside 936's table).
SHARED_TEXT = {51936: 936}

_libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
_libc.iconv_open.restype = ctypes.c_void_p
_libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
_libc.iconv.restype = ctypes.c_size_t
_libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                        ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]
_ICONV_FAIL = ctypes.c_size_t(-1).value


class _Iconv:
    def __init__(self, to, frm):
        self.cd = _libc.iconv_open(to.encode(), frm.encode())
        if self.cd in (None, _ICONV_FAIL):
            raise LookupError(f"iconv cannot open {frm} -> {to}")
        self.out = ctypes.create_string_buffer(64)

    def run(self, data):
        """Converts data completely; None on any error or incomplete input."""
        _libc.iconv(self.cd, None, None, None, None)
        inbuf = ctypes.c_char_p(data)
        inleft = ctypes.c_size_t(len(data))
        outp = ctypes.cast(self.out, ctypes.c_char_p)
        outleft = ctypes.c_size_t(64)
        if _libc.iconv(self.cd, ctypes.byref(inbuf), ctypes.byref(inleft),
                       ctypes.byref(outp), ctypes.byref(outleft)) == _ICONV_FAIL:
            return None
        if _libc.iconv(self.cd, None, None, ctypes.byref(outp), ctypes.byref(outleft)) == _ICONV_FAIL:
            return None
        return self.out.raw[:64 - outleft.value]

    def run_all(self, data):
        """Converts a long text whole, skipping what the target lacks (the
        converter is opened with //IGNORE); None if it stops short."""
        _libc.iconv(self.cd, None, None, None, None)
        size = 4 * len(data) + 64
        buf = ctypes.create_string_buffer(size)
        inbuf = ctypes.c_char_p(data)
        inleft = ctypes.c_size_t(len(data))
        outp = ctypes.cast(buf, ctypes.c_char_p)
        outleft = ctypes.c_size_t(size)
        while inleft.value:
            before = inleft.value
            # With //IGNORE glibc reports the skipped characters as an error
            # at the end of a run; go on while it makes progress.
            _libc.iconv(self.cd, ctypes.byref(inbuf), ctypes.byref(inleft),
                        ctypes.byref(outp), ctypes.byref(outleft))
            if inleft.value == before:
                return None
        if _libc.iconv(self.cd, None, None, ctypes.byref(outp), ctypes.byref(outleft)) == _ICONV_FAIL:
            return None
        return buf.raw[:size - outleft.value]


class Codec:
    """decode(bytes) -> str or None; encode(str) -> bytes or None."""

    def __init__(self, ref):
        self.kind, self.name = ref
        if self.kind == "iconv":
            self._dec = _Iconv("UTF-32LE", self.name)
            self._enc = _Iconv(self.name, "UTF-32LE")

    def decode(self, data):
        if self.kind == "py":
            try:
                return data.decode(self.name)
            except UnicodeDecodeError:
                return None
        out = self._dec.run(data)
        return None if out is None else out.decode("utf-32-le")

    def encode(self, text):
        if self.kind == "py":
            try:
                return text.encode(self.name)
            except UnicodeEncodeError:
                return None
        return self._enc.run(text.encode("utf-32-le"))

    def encode_each(self, chars):
        """[encode(c) for c in chars], from one conversion of the whole list.

        Each character is followed by a NUL (which every page here writes as a
        zero byte and no other code contains) and the ones the page lacks are
        dropped, so the output splits into one piece per character, empty where
        it failed. Where the pieces do not come out one per character, each is
        converted alone."""
        if chars and "\0" not in chars:
            text = "\0".join(chars) + "\0"
            if self.kind == "py":
                out = text.encode(self.name, "qb-drop")
            else:
                out = self._enc_dropping().run_all(text.encode("utf-32-le"))
            pieces = out.split(b"\0") if out is not None else []
            if len(pieces) == len(chars) + 1 and pieces[-1] == b"":
                return [p or None for p in pieces[:-1]]
        return [self.encode(c) for c in chars]

    def _enc_dropping(self):
        if not hasattr(self, "_enc_drop"):
            self._enc_drop = _Iconv(self.name + "//IGNORE", "UTF-32LE")
        return self._enc_drop


codecs.register_error("qb-drop", lambda e: ("", e.end))
