// Deflate and zlib streams, bzip2 buffers, traditional zip encryption, the
// inflate front ends over sources and sinks, judged by Python's zlib and bz2.
#include "CompressTestUtil.h"
#include "TestUtil.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/DataSink.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/DataPipeline.h"
#include "netlib/base/MemoryDataSource.h"
#include "netlib/base/OutputDataBuffer.h"
#include "netlib/compress/DeflateProcessor.h"
#include "netlib/compress/InflateState2.h"
#include "netlib/compress/PipelineHelp.h"
#include "netlib/compress/PwdProtect.h"
#include "netlib/compress/TesvarnBzip2.h"
#include "netlib/compress/TesvarnDeflate.h"
#include "netlib/base/ZipCRC.h"

#include <gtest/gtest.h>

using namespace qbtest;

namespace {

// Runs python3 code with a temp folder as argv[1]; true when it exits 0.
bool py(const TempDir &dir, const std::string &code)
{
    // The code goes into a file, so only the two paths need shell quoting. A failed assert ends
    // Python with a non-zero status, which gives false.
    writeFile(dir / "script.py", code);
    return run("python3 " + shellQuote(dir / "script.py") + " " + shellQuote(dir.path().string())).exitCode == 0;
}

} // namespace

TEST(DeflateStreams, WholeBuffersRoundTripAndPythonDecodesOurOutput)
{
    TempDir dir;
    const std::string plain = sampleText(300000);
    // The sizes 0, 1 and 300000 become part of the file names, by which the Python code below
    // finds each pair.
    for (const std::string &input : {std::string(), std::string("x"), plain}) {
        TesvarnDeflate d;
        CaptureLog log;
        DataBuffer z, back;
        ASSERT_TRUE(d.deflateAll(db(input), z, log, nullptr));
        EXPECT_TRUE(d.inflateAll(z, back, log)) << log.text;
        EXPECT_TRUE(str(back) == input);
        writeFile(dir / ("z" + std::to_string(input.size())), str(z));
        writeFile(dir / ("p" + std::to_string(input.size())), input);
    }
    // Every level through the deflating stage, decoded by Python.
    for (int level = 0; level <= 9; ++level) {
        PipelineHelp help;
        CaptureLog log;
        DataBuffer out;
        // The CRC and the uncompressed size describe the input, the compressed size what lands in
        // the buffer.
        uint32_t crc = 0;
        int64_t comp = 0, unc = 0;
        ASSERT_TRUE(help.deflateMemoryToBuffer(reinterpret_cast<const unsigned char *>(plain.data()),
                                               uint32_t(plain.size()), &out, level, true, &crc, &comp, &unc, log));
        EXPECT_EQ(crc, ZipCRC::getCRC(reinterpret_cast<const unsigned char *>(plain.data()), uint32_t(plain.size()),
                                      nullptr));
        EXPECT_EQ(unc, int64_t(plain.size()));
        EXPECT_EQ(comp, int64_t(out.getSize()));
        writeFile(dir / ("L" + std::to_string(level)), str(out));
    }
    // The window size -15 tells zlib to expect bare deflate data without header or checksum. Each
    // assert compares against the saved input, so our inflater is not the only judge.
    EXPECT_TRUE(py(dir, "import zlib,sys,os\nd=sys.argv[1]\n"
                        "for n in ('0','1','300000'):\n"
                        "  assert zlib.decompress(open(d+'/z'+n,'rb').read(),-15)==open(d+'/p'+n,'rb').read()\n"
                        "p=open(d+'/p300000','rb').read()\n"
                        "for l in range(10):\n"
                        "  assert zlib.decompress(open(d+'/L%d'%l,'rb').read(),-15)==p\n"));
}

TEST(DeflateStreams, InflateAllFailures)
{
    TesvarnDeflate d;
    DataBuffer z, out;
    CaptureLog log;
    ASSERT_TRUE(d.deflateAll(db(sampleText(50000)), z, log, nullptr));
    DataBuffer cut;
    // Half a stream ends in the middle of the data and is reported with an error code, while empty
    // input has a message of its own.
    cut.append(z.getData(), z.getSize() / 2);
    CaptureLog l1;
    EXPECT_FALSE(d.inflateAll(cut, out, l1));
    EXPECT_TRUE(l1.has("deflateError=")) << l1.text;
    CaptureLog l2;
    DataBuffer empty;
    EXPECT_FALSE(d.inflateAll(empty, out, l2));
    EXPECT_TRUE(l2.has("Deflated data ended prematurely.")) << l2.text;
}

TEST(DeflateStreams, ZlibPiecesOfSsh)
{
    TesvarnDeflate tx;
    CaptureLog log;
    DataBuffer out;
    // Compressing before beginZlib must fail and say so, and must leave out empty for the real
    // start below.
    EXPECT_FALSE(tx.moreCompress(db("early"), out, log, nullptr));
    EXPECT_TRUE(log.has("Deflate not initialized."));

    // This writes the zlib header into out. It has to travel at the front of the first packet,
    // which is why the loop puts out before piece 0.
    ASSERT_TRUE(tx.beginZlib(out, log));
    std::vector<std::string> payloads = {std::string(63, 'a'), std::string(64, 'b'), sampleText(5000, 2),
                                         sampleText(200000, 3), "x"};
    std::vector<std::string> packets;
    std::string stream;
    for (size_t i = 0; i < payloads.size(); ++i) {
        DataBuffer piece;
        if (i == 0)
            piece.append(out.getData(), out.getSize());
        ASSERT_TRUE(tx.moreCompress(db(payloads[i]), piece, log, nullptr)) << log.text;
        std::string s = str(piece);
        ASSERT_GE(s.size(), 4u);
        // The four bytes end an empty stored block, as a zlib sync flush writes it. They bring the
        // packet to a byte boundary, so the receiver can decode all of it without waiting for the
        // next one.
        EXPECT_EQ(s.substr(s.size() - 4), std::string("\x00\x00\xff\xff", 4));
        if (i == 0) {
            EXPECT_EQ(s.substr(0, 2), "\x78\x9c");
        }
        packets.push_back(s);
        stream += s;
    }
    // 63 bytes go out stored (the bytes themselves are visible), 64 compressed.
    EXPECT_NE(packets[0].find(payloads[0]), std::string::npos);
    // The line before finds the 63 'a's in clear in the first packet; the 64 'b's must not be
    // found in theirs, which places the limit between 63 and 64 bytes.
    EXPECT_EQ(packets[1].find(payloads[1]), std::string::npos);

    TesvarnDeflate rx;
    for (size_t i = 0; i < packets.size(); ++i) {
        DataBuffer plain;
        CaptureLog l;
        // Only the first packet has the zlib header. The later ones go on in the same stream, so
        // the same rx takes them, in order, through inflateRaw.
        const bool ok = i == 0 ? rx.zlibDecompress(db(packets[i]), plain, l) : rx.inflateRaw(db(packets[i]), plain, l);
        EXPECT_TRUE(ok) << i << l.text;
        EXPECT_TRUE(str(plain) == payloads[i]) << i;
    }
    TempDir dir;
    writeFile(dir / "s", stream);
    std::string all;
    for (auto &p : payloads)
        all += p;
    writeFile(dir / "p", all);
    // A decompressobj is used because the stream is flushed but never finished; zlib.decompress
    // would refuse it for its missing end.
    EXPECT_TRUE(py(dir, "import zlib,sys\nd=sys.argv[1]\no=zlib.decompressobj()\n"
                        "assert o.decompress(open(d+'/s','rb').read())==open(d+'/p','rb').read()\n"));

    CaptureLog l3;
    DataBuffer o3;
    // One byte cannot hold the two header bytes.
    EXPECT_FALSE(rx.zlibDecompress(db("x"), o3, l3));
    EXPECT_TRUE(l3.has("Not enough data for beginning Zlib decompression."));
    // The header 78 BB is valid, as 0x78BB is 30907 = 31 * 997, and its 0x20 bit announces a
    // four-byte dictionary id. Only three bytes follow.
    EXPECT_FALSE(rx.zlibDecompress(db(std::string("\x78\xbb\x00\x00\x00", 5)), o3, l3));
    EXPECT_TRUE(l3.has("Not enough data for beginning Zlib decompression with dict."));
}

TEST(DeflateStreams, ServerPacketsReferringBackAcrossPacketsDecode)
{
    // Real servers flush each packet without forgetting the history, so a
    // packet may refer back into earlier ones and may end inside a block.
    TempDir dir;
    // The messages are nearly alike, each line repeated 3 to 7 times, so the compressor finds
    // matches in earlier packets. Odd packets end with a partial flush, which does not bring in
    // the 00 00 FF FF marker.
    ASSERT_TRUE(py(dir, "import zlib,sys\nd=sys.argv[1]\nc=zlib.compressobj(6)\n"
                        "msgs=[(b'channel data %d repeated ' % i)*(3+i%5) for i in range(60)]\n"
                        "for i,m in enumerate(msgs):\n"
                        "  f=zlib.Z_PARTIAL_FLUSH if i%2 else zlib.Z_SYNC_FLUSH\n"
                        "  open(d+'/c%d'%i,'wb').write(c.compress(m)+c.flush(f))\n"
                        "  open(d+'/m%d'%i,'wb').write(m)\n"));
    TesvarnDeflate rx;
    for (int i = 0; i < 60; ++i) {
        DataBuffer plain;
        CaptureLog l;
        const std::string c = readFile(dir / ("c" + std::to_string(i)));
        const bool ok = i == 0 ? rx.zlibDecompress(db(c), plain, l) : rx.inflateRaw(db(c), plain, l);
        // Stops at the first failure, since the packets after it need the history this one should
        // have added.
        ASSERT_TRUE(ok) << i << l.text;
        EXPECT_EQ(str(plain), readFile(dir / ("m" + std::to_string(i)))) << i;
    }
}

TEST(Bzip2Buffers, FrameRoundTripAndDamage)
{
    TesvarnBzip2 bz;
    DataBuffer empty, out, back;
    ASSERT_TRUE(bz.compressBuffer(empty, out));
    // The frame is four fixed bytes and the length in four more, low byte first. Empty input has
    // no bzip2 stream behind them.
    EXPECT_EQ(str(out), std::string("\xE1\xA7\x94\xB3\x00\x00\x00\x00", 8));
    EXPECT_TRUE(bz.uncompressBuffer(out, back));
    EXPECT_EQ(back.getSize(), 0u);

    const std::string plain = sampleText(400000, 5);
    // out still holds the empty frame and has to be replaced; if the call appended, eight stray
    // bytes would stand in front of the new frame.
    ASSERT_TRUE(bz.compressBuffer(db(plain), out));
    ASSERT_TRUE(bz.uncompressBuffer(out, back));
    EXPECT_TRUE(str(back) == plain);
    // The bzip2 stream after the header is standard: Python's bz2 reads it.
    TempDir dir;
    writeFile(dir / "b", str(out));
    writeFile(dir / "p", plain);
    EXPECT_TRUE(py(dir, "import bz2,sys,struct\nd=sys.argv[1]\nb=open(d+'/b','rb').read()\n"
                        "assert struct.unpack('<I',b[4:8])[0]==len(open(d+'/p','rb').read())\n"
                        "assert bz2.decompress(b[8:])==open(d+'/p','rb').read()\n"));

    std::string bad = str(out);
    // Each change below hits another part: the fixed bytes at the front, the middle of the stream,
    // its end, and a frame too short for its own header.
    bad[0] ^= 1;
    EXPECT_FALSE(bz.uncompressBuffer(db(bad), back));
    bad = str(out);
    bad[bad.size() / 2] ^= 0x55;
    EXPECT_FALSE(bz.uncompressBuffer(db(bad), back));
    EXPECT_FALSE(bz.uncompressBuffer(db(str(out).substr(0, out.getSize() - 10)), back));
    EXPECT_FALSE(bz.uncompressBuffer(db("\xE1\xA7\x94"), back));
    // The recorded length must be what the stream holds.
    std::string shorter = str(out);
    // 400000 is 0x61A80, so its low byte 0x80 becomes 0xE4 and the frame claims 400100 bytes. The
    // stream itself is intact and ends 100 bytes short of that.
    shorter[4] = static_cast<char>(shorter[4] + 100);
    EXPECT_FALSE(bz.uncompressBuffer(db(shorter), back));
    // A refused frame leaves the output empty, so a caller does not get the part decoded before
    // the mismatch showed.
    EXPECT_EQ(back.getSize(), 0u);
}

// Framed buffers whose recorded length disagrees with their data: refused,
// and a claim is never reserved before the data bears it out. Python's bz2
// judges what the stream holds.
TEST(Bzip2Buffers, RecordedLengthMustAgreeWithTheData)
{
    const char *const files[] = {"bzip2_buffer_length_matches.bin", "bzip2_buffer_length_too_large.bin",
                                 "bzip2_buffer_length_too_small.bin", "bzip2_buffer_claims_4gib.bin",
                                 "bzip2_buffer_length_without_data.bin"};
    for (const char *file : files) {
        SCOPED_TRACE(file);
        const std::string path = std::string(QB_SOURCE_DIR "/tests/data/") + file;
        // Python skips the eight header bytes, unpacks the rest and prints 1 if the length equals
        // the recorded one. Disagreement is printed, not raised, so a non-zero exit status means
        // the judge itself failed.
        const RunResult judge = run("python3 -c \"import bz2,struct,sys\nb=open(sys.argv[1],'rb').read()\n"
                                    "print(1 if len(bz2.decompress(b[8:]))==struct.unpack('<I',b[4:8])[0] else 0)\" " +
                                    shellQuote(path));
        ASSERT_EQ(judge.exitCode, 0);
        const bool agrees = judge.out == "1\n";
        TesvarnBzip2 bz;
        DataBuffer back;
        // Compared with Python's verdict both ways: the matching file has to be accepted, the
        // others refused.
        EXPECT_EQ(bz.uncompressBuffer(db(readFile(path)), back), agrees);
        if (!agrees) {
            EXPECT_EQ(back.getSize(), 0u);
        }
        // The limit is 1 MiB, and it holds for the file that claims 4 GiB as well.
        EXPECT_LT(back.getCapacity(), 1u << 20) << "reserved from the claim";
    }
}

TEST(TraditionalEncryption, KeysPiecesAndHeader)
{
    LogNull quiet;
    PwdProtect a, b;
    a.setPassword("");
    a.initKeys(quiet);
    // The empty password leaves the start keys: the first key stream byte follows from them.
    const uint32_t t = (0x34567890u & 0xFFFD) | 2;
    EXPECT_EQ(a.streamByte(), static_cast<unsigned char>((t * (t ^ 1)) >> 8));

    std::string plain = sampleText(10000, 9);
    std::string whole = plain, pieces = plain;
    a.setPassword("geheim");
    a.initKeys(quiet);
    a.encryptBytes(reinterpret_cast<unsigned char *>(whole.data()), uint32_t(whole.size()));
    b.setPassword("geheim");
    b.initKeys(quiet);
    // The pieces are 1, 4, 13, 6, 2, 7 bytes and so on, the last one clipped to what is left. The
    // keys carry over between calls, so where the data is cut must not change the result.
    for (size_t i = 0, n = 1; i < pieces.size(); i += n, n = n * 3 % 17 + 1)
        b.encryptBytes(reinterpret_cast<unsigned char *>(pieces.data() + i),
                       uint32_t(std::min(n, pieces.size() - i)));
    EXPECT_EQ(whole, pieces);
    EXPECT_NE(whole, plain);
    // The keys have moved on with the encrypted bytes. Decryption has to start from the same keys,
    // so they are set up again first.
    a.initKeys(quiet);
    a.decryptBytes(reinterpret_cast<unsigned char *>(whole.data()), uint32_t(whole.size()));
    EXPECT_EQ(whole, plain);

    unsigned char header[12];
    // The keys are still advanced from the decryption above, yet the header must check against
    // fresh ones, so makeHeader cannot depend on the state it finds.
    a.makeHeader(0xA1B2C3D4u, header, quiet);
    a.initKeys(quiet);
    EXPECT_TRUE(a.checkHeader(header, 0, 0xA1B2C3D4u, false, quiet));
    CaptureLog log;
    int wrong = 0;
    // The zip format's header holds only a byte or two to check against, so a wrong password
    // passes now and then. Up to four of the 64 may do so.
    for (int i = 0; i < 64; ++i) {
        PwdProtect w;
        w.setPassword(("wrong" + std::to_string(i)).c_str());
        w.initKeys(quiet);
        wrong += w.checkHeader(header, 0, 0xA1B2C3D4u, false, log) ? 0 : 1;
    }
    EXPECT_GE(wrong, 60);
    EXPECT_TRUE(log.has("isDataDescriptor=0") && log.has("crc32=") && log.has("PwdProtectData="));
}

TEST(InflateFrontEnds, SourceToSinkWithTrailerAndLocations)
{
    TempDir dir;
    // A stream of more than 4,000,000 bytes, then a gzip-like trailer.
    ASSERT_TRUE(py(dir, "import zlib,sys,random\nd=sys.argv[1]\nr=random.Random(4)\n"
                        "p=bytes(r.getrandbits(8) for _ in range(4200000))+b'page layout '*200000\n"
                        "c=zlib.compressobj(1,zlib.DEFLATED,-15)\nz=c.compress(p)+c.flush()\n"
                        "open(d+'/p','wb').write(p)\nopen(d+'/z','wb').write(z+b'TRAILER!')\n"));
    const std::string z = readFile(dir / "z");
    const std::string plain = readFile(dir / "p");
    // Makes sure that the stream is past the mark; the 4,200,000 random bytes in it hardly
    // compress.
    ASSERT_GT(z.size(), 4000000u);
    MemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const unsigned char *>(z.data()), z.size(), false);
    DataBuffer out;
    DataBufferSink sink;
    sink.setOutput(&out);
    // The CRC is taken over what reaches the sink, so it can be compared with that of the plain
    // data.
    sink.setComputeCrc(true);
    InflateState2 st;
    st.setSink(&sink);
    uint32_t overrun = 0;
    CaptureLog log;
    ASSERT_TRUE(st.inflateFromSource(&src, &overrun, log, false)) << log.text;
    // The source is read in blocks, beyond the end of the deflate data. The overrun tells how many
    // of the bytes read belong to what follows, here the 8 of "TRAILER!".
    EXPECT_EQ(overrun, 8u);
    EXPECT_TRUE(str(out) == plain);
    EXPECT_EQ(sink.getCrc(), ZipCRC::getCRC(reinterpret_cast<const unsigned char *>(plain.data()),
                                            uint32_t(plain.size()), nullptr));

    // Failures give their numbered locations.
    struct Case {
        // The first stream is a final stored block with length 5, whose check field is 0 and not
        // the complement of the length. In the second, 0x07 sets the final bit and block type 3,
        // which deflate reserves. The third is cut after a third of its length.
        std::string data;
        // The code expected in the log. 0 marks the cut stream, for which no exact code is asked.
        int location;
    } cases[] = {{std::string("\x01\x05\x00\x00\x00", 5), 5},
                 {std::string("\x07", 1), 3},
                 {z.substr(0, z.size() / 3), 0}};
    for (const Case &c : cases) {
        MemoryDataSource s2;
        s2.initializeMemSource(reinterpret_cast<const unsigned char *>(c.data.data()), c.data.size(), false);
        DataBuffer o2;
        DataBufferSink k2;
        k2.setOutput(&o2);
        InflateState2 s;
        s.setSink(&k2);
        CaptureLog l;
        EXPECT_FALSE(s.inflateFromSource(&s2, &overrun, l, false));
        EXPECT_TRUE(l.has("Inflate from data source failed."));
        if (c.location) {
            EXPECT_TRUE(l.has("InflateErrorCode=" + std::to_string(c.location))) << l.text;
        } else {
            EXPECT_FALSE(l.has("InflateErrorCode=50"));
        }
    }
}

TEST(ZipStages, DeflateWithEncryptionAndCrcScans)
{
    const std::string plain = sampleText(120000, 11);
    const auto *p = reinterpret_cast<const unsigned char *>(plain.data());
    PipelineHelp plainHelp, pwHelp;
    // These members have to be set before the call: they switch encryption on and give the
    // password and the CRC for the header. plainHelp keeps its defaults and serves as the
    // yardstick.
    pwHelp.m_encrypt = 1;
    pwHelp.m_cryptKind = 0;
    pwHelp.m_password.setString("pw");
    pwHelp.m_headerCrc = 0x12345678u;
    LogNull quiet;
    DataBuffer a, b;
    uint32_t crcA = 0, crcB = 0;
    int64_t compA = 0, compB = 0, uncA = 0, uncB = 0;
    ASSERT_TRUE(plainHelp.deflateMemoryToBuffer(p, uint32_t(plain.size()), &a, 6, true, &crcA, &compA, &uncA, quiet));
    ASSERT_TRUE(pwHelp.deflateMemoryToBuffer(p, uint32_t(plain.size()), &b, 6, true, &crcB, &compB, &uncB, quiet));
    // The encryption replaces byte for byte, so the 12-byte header in front is the whole
    // difference, and the reported size has to include it.
    EXPECT_EQ(compB, compA + 12);
    EXPECT_EQ(b.getSize(), a.getSize() + 12);
    // With encryption the CRC handed back is the one set beforehand, not one taken over the data
    // as for plainHelp.
    EXPECT_EQ(crcB, 0x12345678u);
    EXPECT_EQ(crcA, ZipCRC::getCRC(p, uint32_t(plain.size()), nullptr));
    // Decrypting after the header gives the plain deflate data back.
    PwdProtect dec;
    dec.setPassword("pw");
    dec.initKeys(quiet);
    // The check runs the keys over the 12 header bytes, which puts them where the body starts.
    // decryptBytes must follow it with no initKeys in between.
    EXPECT_TRUE(dec.checkHeader(b.getData(), 0, 0x12345678u, false, quiet));
    std::string body = str(b).substr(12);
    dec.decryptBytes(reinterpret_cast<unsigned char *>(body.data()), uint32_t(body.size()));
    EXPECT_TRUE(body == str(a));

    // Deflating nothing: sizes 0, CRC 0, only the final empty block.
    DataBuffer e;
    // The start values differ from the expected zeros, so outputs left unwritten would show.
    uint32_t crcE = 1;
    int64_t compE = -1, uncE = -1;
    ASSERT_TRUE(plainHelp.deflateMemoryToBuffer(p, 0, &e, 6, true, &crcE, &compE, &uncE, quiet));
    EXPECT_EQ(uncE, 0);
    EXPECT_EQ(crcE, 0u);
    // The bits are a final flag, block type 1 and the seven zero bits of the end code, 10 in all,
    // padded to two bytes.
    EXPECT_EQ(str(e), std::string("\x03\x00", 2));

    uint32_t crc = 0;
    EXPECT_TRUE(plainHelp.crcOfMemory(p, uint32_t(plain.size()), &crc, quiet));
    EXPECT_EQ(crc, crcA);
    CaptureLog log;
    // Null data with a size of 5 is refused and logged; nothing is read from it.
    EXPECT_FALSE(plainHelp.crcOfMemory(nullptr, 5, &crc, log));
    EXPECT_TRUE(log.has("Cannot scan to find CRC, data is NULL."));
}

TEST(ZipStages, DeflateStageFedByAnEarlierStage)
{
    // A CRC stage reads the source and pushes into the deflate stage, which
    // then works from what it was given rather than from a source.
    const std::string plain = sampleText(400000, 13);
    MemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const unsigned char *>(plain.data()), plain.size(), false);
    CrcProcessor first;
    DeflateProcessor second(9, true, true);
    DataBuffer out;
    DataBufferSink sink;
    sink.setOutput(&out);
    first.setSource(&src);
    // The work buffer is far smaller than the 400000 bytes of the source, so the data reaches the
    // deflate stage in several pushes.
    ASSERT_TRUE(first.allocWorkBuffer(60000));
    // The second stage is the sink of the first and gets no source of its own. The stages are then
    // added in the order the data runs through them.
    first.setSink(&second);
    second.setSink(&sink);
    DataPipeline pipeline;
    pipeline.addProcessor(&first);
    pipeline.addProcessor(&second);
    CaptureLog log;
    ASSERT_TRUE(pipeline.runPipeline(nullptr, log)) << log.text;
    const auto *p = reinterpret_cast<const unsigned char *>(plain.data());
    // The sums and the total belong to the uncompressed bytes pushed in, not to the deflate data
    // passed on.
    EXPECT_EQ(second.getCrc(), ZipCRC::getCRC(p, uint32_t(plain.size()), nullptr));
    // 1 is the start value that zlib defines for Adler-32.
    EXPECT_EQ(second.getAdler32(), adler32Update(1, p, uint32_t(plain.size())));
    EXPECT_EQ(second.getTotalIn(), int64_t(plain.size()));
    TesvarnDeflate d;
    DataBuffer back;
    // The output is bare deflate data, so inflateAll reads it without a zlib header.
    ASSERT_TRUE(d.inflateAll(out, back, log)) << log.text;
    EXPECT_TRUE(str(back) == plain);
}

TEST(ZipStages, InflateFilesInMemoryAndStreamed)
{
    // Deflate files of either side of the 4,000,000-byte mark (read whole, or
    // streamed) decode alike; a cut file fails either way.
    TempDir dir;
    // Level 0 stores the bytes, so big.z is a little larger than its 4,100,000 bytes of content
    // and lies past the mark. small.z holds the first 100,000 of the same bytes and stays well
    // below it.
    ASSERT_TRUE(py(dir, "import zlib,sys,random\nd=sys.argv[1]\nr=random.Random(5)\n"
                        "p=bytes(r.getrandbits(8) for _ in range(4100000))\n"
                        "z=zlib.compressobj(0,zlib.DEFLATED,-15);z=z.compress(p)+z.flush()\n"
                        "open(d+'/big.z','wb').write(z);open(d+'/big','wb').write(p)\n"
                        "s=zlib.compressobj(9,zlib.DEFLATED,-15);open(d+'/small.z','wb').write(s.compress(p[:100000])+s.flush())\n"));
    const std::string big = readFile(dir / "big");
    for (const char *name : {"big.z", "small.z"}) {
        const std::string expected = std::string(name) == "big.z" ? big : big.substr(0, 100000);
        for (bool cut : {false, true}) {
            SCOPED_TRACE(std::string(name) + (cut ? " cut" : ""));
            std::string path = dir / name;
            if (cut) {
                // Losing the last 100 bytes takes the end of the final block away, so the decoder
                // runs out of input before it sees the end of the data.
                const std::string z = readFile(path);
                path = dir / "cut.z";
                writeFile(path, z.substr(0, z.size() - 100));
            }
            PipelineHelp help;
            DataBuffer out;
            OutputDataBuffer o(&out);
            uint32_t crc = 0;
            CaptureLog log;
            const bool ok = help.inflateFileToOutput(path.c_str(), &o, &crc, log);
            // A cut file must be reported as a failure even though a good part of its content
            // could be decoded. Output and CRC are compared only for whole files.
            EXPECT_EQ(ok, !cut) << log.text;
            if (!cut) {
                EXPECT_TRUE(str(out) == expected);
                EXPECT_EQ(crc, ZipCRC::getCRC(reinterpret_cast<const unsigned char *>(expected.data()),
                                              uint32_t(expected.size()), nullptr));
            }
        }
    }
}
