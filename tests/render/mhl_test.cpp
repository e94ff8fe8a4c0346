/*
 * Tests the checksum history kept beside rendered files, from single hashes up to whole folders on
 * disk. Most tests build a temporary output folder, add one or more generations, then read back
 * the manifest and the chain that names it, or run the history check and compare its findings.
 * Expected checksums come from a separate reference implementation and C4 IDs are decoded back to
 * their digest, so the program is not measured against itself. Hooks passed to addMhlGeneration
 * let tests act between reading the history and writing it. Damage is made by rewriting files
 * under ascmhl directly, which has to happen after the generations it spoils.
 */
#include "render/c4id.h"
#include "render/filehash.h"
#include "render/mhl.h"
#include "render/mhlhistory.h"
#include "render/outputhasher.h"

#include "support/ascmhlcheck.h"
#include "xxh64reference.h"
#include "support/patternbytes.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#endif

#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <map>
#include <thread>

namespace {

// The first manifest test expects these three values back as tool, toolVersion and hostname, so a
// change here has to be made there too.
const MhlCreator kCreator{"Reelvane", "7.0.8", "dit-cart"};

// Uses EXPECT and not ASSERT because ASSERT returns without a value, which a function returning
// bytes cannot do. A file that will not open marks the test as failed and yields empty bytes.
QByteArray readFile(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Creates missing parent folders and replaces what the file held, so tests also use it to damage
// existing files. The ASSERT leaves this helper alone; the calling test goes on, already marked as
// failed.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Tests vary the seed while keeping the size when they need a file that a size comparison cannot
// tell from the earlier one.
QByteArray pattern(int size, int seed) {
    return patternBytes(size, seed);
}

// QString::number drops leading zeros, so the text is padded to the 16 digits of a 64-bit value:
// 0x1a becomes "000000000000001a".
QString referenceText(const QByteArray& bytes) {
    return QString::number(referenceXxh64(bytes), 16).rightJustified(16, '0');
}

// The 512-bit number a C4 ID spells, as 64 big-endian bytes; computed by multiplying up,
// the other way round from the program's division.
QByteArray decodeC4(const QString& id) {
    static const QString alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    QByteArray number(64, '\0');
    // Skips the "c4" prefix, then for each digit multiplies the number so far by 58 and adds the
    // digit. For digits "21" the last byte becomes 1, then 1 * 58 + 0 = 58.
    for (QChar c : id.mid(2)) {
        unsigned carry = static_cast<unsigned>(alphabet.indexOf(c));
        // Runs from the last byte, the least significant, so the carry moves towards the front.
        // The carry never exceeds 57: the largest step is 255 * 58 + 57 = 14847, and 14847 >> 8 is
        // 57 again.
        for (int i = 63; i >= 0; --i) {
            const unsigned v = static_cast<unsigned char>(number[i]) * 58u + carry;
            number[i] = static_cast<char>(v & 0xff);
            carry = v >> 8;
        }
    }
    return number;
}

// A path listed twice keeps its later entry, so the size of the map is the number of distinct
// paths and not of hash elements.
std::map<QString, MhlHash> byPath(const MhlManifest& manifest) {
    std::map<QString, MhlHash> map;
    for (const MhlHash& hash : manifest.hashes)
        map[hash.path] = hash;
    return map;
}

// A manifest that does not parse fails the test with the parser's message and comes back empty, so
// later lookups with at() throw instead of reading a stale value.
MhlManifest manifestAt(const QString& path) {
    QString error;
    const auto manifest = parseMhlManifest(readFile(path), &error);
    EXPECT_TRUE(manifest.has_value()) << error.toStdString();
    return manifest.value_or(MhlManifest{});
}

// Takes the output folder, not the ascmhl folder inside it. Entries keep the order of the parsed
// chain, which tests rely on when they index the first and second generation.
std::vector<MhlChainEntry> chainOf(const QString& root) {
    const auto chain = parseMhlChain(readFile(QDir(root).filePath("ascmhl/ascmhl_chain.xml")));
    EXPECT_TRUE(chain.has_value());
    return chain.value_or(std::vector<MhlChainEntry>{});
}

// Element names in document order, nested ones as "parent/child".
QStringList elementPaths(const QByteArray& xml) {
    QStringList paths, stack;
    QXmlStreamReader reader(xml);
    // The reader also reports its end after a syntax error, so malformed XML yields a shortened
    // list that fails the comparison and does not loop forever.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            stack << reader.name().toString();
            // The stack holds the open elements at this moment, so joining it gives the full path
            // of the one just opened; the matching end element takes it off again.
            paths << stack.join('/');
        } else if (reader.isEndElement()) {
            stack.removeLast();
        }
    }
    return paths;
}

// An output folder as a render leaves it: a mirrored subfolder with an accented name, and
// one file larger than the reading chunk so the checksum spans several reads.
struct Outputs {
    // Deletes the whole tree when the struct goes out of scope. It has to be declared before root,
    // whose initializer asks it for a path.
    QTemporaryDir dir;
    // A subfolder of the temporary one, which leaves room for files outside the root. Its name has
    // a space and turns up in the expected manifest names.
    QString root = dir.filePath("Day 1");
    // Keys are paths relative to the root, in the form manifests record them. Being a map, it also
    // fixes the order in which paths() lists the files.
    std::map<QString, QByteArray> files{
        {"A001_C001.mov", pattern(1000, 1)},
        {"Kärte B/B002 clip, take \"2\".mov", pattern(4 * 1024 * 1024 + 17, 2)},
        {"empty.mov", QByteArray()},
    };

    // Runs after the member initializers, so root and files are ready when the files are written.
    Outputs() {
        for (const auto& [name, bytes] : files)
            writeFile(path(name), bytes);
    }
    QString path(const QString& name) const { return QDir(root).filePath(name); }
    QStringList paths() const {
        QStringList list;
        for (const auto& entry : files)
            list << path(entry.first);
        return list;
    }
};

// The small digests check single digits and the first carry: 57 is still one digit, "z", while 58
// becomes "21". The decoded ID of a real SHA-512 then covers all 64 bytes.
TEST(C4Id, SpellsTheDigestInBase58WithTheC4Alphabet) {
    auto digestOf = [](int lastByte) {
        QByteArray digest(64, '\0');
        digest[63] = static_cast<char>(lastByte);
        return digest;
    };
    // Zero is spelled out as 88 digits of "1", not shortened. 87 base-58 digits hold less than 512
    // bits and 88 hold more, which gives the 90 characters with the prefix.
    const QString ones(87, '1');
    EXPECT_EQ(c4IdOfDigest(digestOf(0)), "c4" + ones + "1");
    EXPECT_EQ(c4IdOfDigest(digestOf(1)), "c4" + ones + "2");
    EXPECT_EQ(c4IdOfDigest(digestOf(57)), "c4" + ones + "z");
    EXPECT_EQ(c4IdOfDigest(digestOf(58)), "c4" + QString(86, '1') + "21");
    const QString id = c4Id("Reelvane");
    EXPECT_EQ(id.size(), 90);
    EXPECT_EQ(decodeC4(id), QCryptographicHash::hash("Reelvane", QCryptographicHash::Sha512));
}

TEST(FileHash, MatchesTheReferenceAcrossLengthsAndChunks) {
    // Pins the reference to a known value first, since all other expected checksums in these tests
    // come from it.
    EXPECT_EQ(referenceXxh64(QByteArray()), 0xEF46DB3751D8E999ULL); // the published empty value
    QTemporaryDir dir;
    // Each length takes another path through the algorithm: tail bytes, a 4-byte and 8-byte
    // step, whole 32-byte stripes, and a chunk boundary of the file reader.
    for (int size : {1, 3, 4, 7, 8, 31, 32, 33, 100, 4 * 1024 * 1024 + 33}) {
        // The size doubles as the seed, so a failure message naming the size is enough to rebuild
        // the same bytes.
        const QByteArray bytes = pattern(size, size);
        const QString path = dir.filePath(QString::number(size));
        writeFile(path, bytes);
        const auto hash = xxh64OfFile(path);
        ASSERT_TRUE(hash.has_value()) << size;
        EXPECT_EQ(*hash, referenceXxh64(bytes)) << size;
        EXPECT_EQ(xxh64Text(*hash), referenceText(bytes)) << size;
    }
    QString error;
    // An absent file must give no value and a message. A returned 0 could be mistaken for a
    // checksum.
    EXPECT_FALSE(xxh64OfFile(dir.filePath("absent"), &error).has_value());
    EXPECT_FALSE(error.isEmpty());
}

TEST(MhlHistory, FirstGenerationListsEveryOutputWithItsChecksum) {
    Outputs out;
    // A fixed UTC time makes the manifest's file name predictable: 15:30:05 appears in it as
    // 153005Z.
    const QDateTime when(QDate(2026, 3, 14), QTime(15, 30, 5), Qt::UTC);
    const MhlGeneration generation = addMhlGeneration(out.root, out.paths(), kCreator, when);
    ASSERT_TRUE(generation.error.isEmpty()) << generation.error.toStdString();

    EXPECT_EQ(generation.sequence, 1);
    // The name is built from the four-digit generation number, the root folder's name and the
    // creation time.
    EXPECT_EQ(generation.manifestPath,
              QDir(out.root).filePath("ascmhl/0001_Day 1_2026-03-14_153005Z.mhl"));
    const MhlManifest manifest = manifestAt(generation.manifestPath);
    EXPECT_EQ(manifest.tool, "Reelvane");
    EXPECT_EQ(manifest.toolVersion, "7.0.8");
    EXPECT_EQ(manifest.hostname, "dit-cart");
    EXPECT_EQ(manifest.process, "in-place");
    EXPECT_EQ(manifest.created, when);
    const auto hashes = byPath(manifest);
    // Equal counts here and a lookup of each name below together show that no output is left out
    // and no other path slipped in.
    ASSERT_EQ(hashes.size(), out.files.size());
    for (const auto& [name, bytes] : out.files) {
        ASSERT_EQ(hashes.count(name), 1u) << name.toStdString();
        const MhlHash& hash = hashes.at(name);
        EXPECT_EQ(hash.xxh64, referenceText(bytes)) << name.toStdString();
        EXPECT_EQ(hash.size, bytes.size());
        EXPECT_EQ(hash.action, "original");
        // Compared in whole seconds, so fractions of a second kept by the file system but not by
        // the manifest cannot fail the test.
        EXPECT_EQ(hash.modified.toSecsSinceEpoch(),
                  QFileInfo(out.path(name)).lastModified().toSecsSinceEpoch());
        EXPECT_TRUE(hash.hashDate.isValid());
    }

    // The chain names the manifest by the C4 ID of its bytes.
    const auto chain = chainOf(out.root);
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0].sequence, 1);
    // The chain holds the bare file name, because the manifests lie in the same folder as the
    // chain.
    EXPECT_EQ(chain[0].path, QFileInfo(generation.manifestPath).fileName());
    EXPECT_EQ(decodeC4(chain[0].c4), QCryptographicHash::hash(readFile(generation.manifestPath),
                                                              QCryptographicHash::Sha512));
}

TEST(MhlHistory, DocumentsHaveTheSchemasElementsInOrder) {
    Outputs out;
    // One output is enough here and keeps the expected list to a single hash element.
    const MhlGeneration generation = addMhlGeneration(out.root, {out.path("A001_C001.mov")},
                                                      kCreator, QDateTime::currentDateTime());
    ASSERT_TRUE(generation.error.isEmpty());
    const QByteArray manifest = readFile(generation.manifestPath);
    // The lists are compared in order, so an element written in another place fails just as a
    // missing one does.
    EXPECT_EQ(elementPaths(manifest),
              QStringList({"hashlist", "hashlist/creatorinfo", "hashlist/creatorinfo/creationdate",
                           "hashlist/creatorinfo/hostname", "hashlist/creatorinfo/tool",
                           "hashlist/processinfo", "hashlist/processinfo/process",
                           "hashlist/hashes", "hashlist/hashes/hash", "hashlist/hashes/hash/path",
                           "hashlist/hashes/hash/xxh64"}));
    QXmlStreamReader reader(manifest);
    reader.readNextStartElement();
    EXPECT_EQ(reader.namespaceUri().toString(), "urn:ASC:MHL:v2.0");
    EXPECT_EQ(reader.attributes().value("version").toString(), "2.0");
    // Dates carry their offset, as xs:dateTime needs to be one instant.
    static const QRegularExpression dated("(creationdate>|lastmodificationdate=\"|hashdate=\")[0-9-"
                                          "]+T[0-9:]+(Z|[+-][0-9]{2}:[0-9]{2})");
    // One creation date, one modification date and one hash date make three. The closing
    // creationdate tag has no date after it and so does not match.
    EXPECT_EQ(QString::fromUtf8(manifest).count(dated), 3);

    const QByteArray chain = readFile(QDir(out.root).filePath("ascmhl/ascmhl_chain.xml"));
    EXPECT_EQ(elementPaths(chain),
              QStringList({"ascmhldirectory", "ascmhldirectory/hashlist",
                           "ascmhldirectory/hashlist/path", "ascmhldirectory/hashlist/c4"}));
    QXmlStreamReader chainReader(chain);
    chainReader.readNextStartElement();
    EXPECT_EQ(chainReader.namespaceUri().toString(), "urn:ASC:MHL:DIRECTORY:v2.0");
}

TEST(MhlHistory, VerifyFindsEveryChangedFile) {
    Outputs out;
    ASSERT_TRUE(addMhlGeneration(out.root, out.paths(), kCreator, QDateTime::currentDateTime())
                    .error.isEmpty());
    // The unchanged folder has to pass first; otherwise the findings further down could not be put
    // down to the edits made here.
    MhlCheck clean = verifyMhlHistory(out.root);
    EXPECT_TRUE(clean.ok()) << (clean.findings.empty() ? clean.error.toStdString()
                                                       : clean.findings[0].text.toStdString());
    EXPECT_EQ(clean.filesChecked, 3);
    EXPECT_EQ(clean.generations, 1);

    // One byte deep inside the large file, past the first chunk; the size stays the same.
    const QString big = "Kärte B/B002 clip, take \"2\".mov";
    QByteArray changed = out.files[big];
    // Flipping the lowest bit is sure to change the byte. Offset 4 MiB + 3 lies in the last 17
    // bytes of the file, so a check that stopped after 4 MiB would not see it.
    changed[4 * 1024 * 1024 + 3] = static_cast<char>(changed[4 * 1024 * 1024 + 3] ^ 0x01);
    writeFile(out.path(big), changed);
    QFile::remove(out.path("empty.mov"));

    const MhlCheck check = verifyMhlHistory(out.root);
    std::map<QString, MhlFinding::Kind> found;
    for (const MhlFinding& finding : check.findings)
        found[finding.path] = finding.kind;
    // Comparing the whole map also shows that the untouched A001_C001.mov is not reported.
    EXPECT_EQ(found,
              (std::map<QString, MhlFinding::Kind>{{big, MhlFinding::Kind::HashDiffers},
                                                   {"empty.mov", MhlFinding::Kind::Missing}}));

    // Cutting 1000 bytes to 999 has to be named as a difference in size, not in hash. The two
    // earlier problems still stand, so the new finding is searched for and not expected alone.
    writeFile(out.path("A001_C001.mov"), out.files["A001_C001.mov"].left(999));
    const MhlCheck shorter = verifyMhlHistory(out.root);
    EXPECT_TRUE(std::any_of(shorter.findings.begin(), shorter.findings.end(), [](const auto& f) {
        return f.path == "A001_C001.mov" && f.kind == MhlFinding::Kind::SizeDiffers;
    }));
}

TEST(MhlHistory, RenderingAgainAppendsAGenerationAndKeepsTheFirst) {
    Outputs out;
    const QDateTime first(QDate(2026, 3, 14), QTime(15, 30, 5), Qt::UTC);
    const MhlGeneration one = addMhlGeneration(out.root, out.paths(), kCreator, first);
    ASSERT_TRUE(one.error.isEmpty());
    // Kept byte for byte, because the chain holds the C4 ID of this manifest: a later run that
    // touched the file would break its own history.
    const QByteArray firstManifest = readFile(one.manifestPath);
    const QString firstC4 = chainOf(out.root).at(0).c4;

    // Same second as the first (a fast second render): the number alone keeps names apart.
    writeFile(out.path("A002_C001.mov"), pattern(50, 10)); // a new output
    // Passes one new and one already recorded output, so both "original" and "verified" must
    // appear in the same manifest.
    const MhlGeneration two = addMhlGeneration(
        out.root, {out.path("A002_C001.mov"), out.path("empty.mov")}, kCreator, first);
    ASSERT_TRUE(two.error.isEmpty()) << two.error.toStdString();

    EXPECT_EQ(two.sequence, 2);
    EXPECT_EQ(QFileInfo(two.manifestPath).fileName(), "0002_Day 1_2026-03-14_153005Z.mhl");
    EXPECT_EQ(readFile(one.manifestPath), firstManifest);
    const auto chain = chainOf(out.root);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].c4, firstC4);
    EXPECT_EQ(chain[1].sequence, 2);
    EXPECT_EQ(chain[1].path, QFileInfo(two.manifestPath).fileName());

    const auto hashes = byPath(manifestAt(two.manifestPath));
    // A manifest lists the files of its own run and not the whole folder: two here, although four
    // outputs are on disk.
    EXPECT_EQ(hashes.size(), 2u);
    EXPECT_EQ(hashes.at("A002_C001.mov").action, "original");
    EXPECT_EQ(hashes.at("empty.mov").action, "verified"); // unchanged since the first

    const MhlCheck check = verifyMhlHistory(out.root);
    EXPECT_TRUE(check.ok()) << (check.findings.empty() ? check.error.toStdString()
                                                       : check.findings[0].text.toStdString());
    EXPECT_EQ(check.generations, 2);
    // The three files of the first generation plus A002_C001.mov. The empty file is in both
    // manifests but counts once.
    EXPECT_EQ(check.filesChecked, 4);
}

#ifdef Q_OS_LINUX
// A disk that fills while the chain is written (here: a file size limit between the new
// manifest's size and the chain's) leaves the history as it was, byte for byte, and says why:
// a chain write that failed in its last flush once put an empty chain in place.
TEST(MhlHistory, AFullDiskLeavesTheHistoryAsItWas) {
    Outputs out;
    const QDateTime when(QDate(2026, 3, 14), QTime(15, 30, 5), Qt::UTC);
    const QString small = out.path("A001_C001.mov");
    // Each generation adds a chain entry while a manifest for one file stays about the same size.
    // After twenty the chain is the larger, so a limit can let the manifest through and stop the
    // chain.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(addMhlGeneration(out.root, {small}, kCreator, when).error, "");
    const QString chainPath = QDir(out.root).filePath("ascmhl/ascmhl_chain.xml");
    const QByteArray chain = readFile(chainPath);
    const QStringList before = QDir(QDir(out.root).filePath("ascmhl")).entryList(QDir::Files);

    // The limit and the signal handler belong to the whole process, so both are saved here and put
    // back before the results are looked at.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error, as on a full disk.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    MhlHooks hooks;
    // Set from the hook so that the limit starts after the history was read. It equals the old
    // chain's size, which the chain with a twenty-first entry must exceed. The hard limit stays,
    // so the soft one can be raised again.
    hooks.beforeWrite = [&] {
        struct rlimit limit = saved;
        limit.rlim_cur = static_cast<rlim_t>(chain.size());
        setrlimit(RLIMIT_FSIZE, &limit);
    };
    const MhlGeneration g = addMhlGeneration(out.root, {small}, kCreator, when, {}, hooks);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(g.manifestPath.isEmpty());
    EXPECT_TRUE(g.error.contains("the chain")) << g.error.toStdString();
    EXPECT_EQ(readFile(chainPath), chain);
    // The same file names as before mean that the manifest already written was taken away again
    // and no temporary file stayed behind.
    EXPECT_EQ(QDir(QDir(out.root).filePath("ascmhl")).entryList(QDir::Files), before);
    EXPECT_TRUE(verifyMhlHistory(out.root).ok());
}
#endif

// A file under a recorded name with other content stays measured against its first record,
// as the reference tool measures it: the new generation says "failed", never a second
// "original" that would hide the change.
TEST(MhlHistory, ARecordedFileWithOtherContentIsRecordedAsFailed) {
    Outputs out;
    ASSERT_TRUE(addMhlGeneration(out.root, out.paths(), kCreator, QDateTime::currentDateTime())
                    .error.isEmpty());
    writeFile(out.path("A001_C001.mov"), pattern(1000, 9)); // same size, other bytes
    const MhlGeneration again = addMhlGeneration(out.root, {out.path("A001_C001.mov")}, kCreator,
                                                 QDateTime::currentDateTime());
    // Unlike a refused run, this one does write its manifest. The error and the changed list come
    // in addition to it, so a caller cannot take a non-empty error to mean that nothing was
    // recorded.
    ASSERT_FALSE(again.manifestPath.isEmpty()) << again.error.toStdString();
    EXPECT_EQ(again.changed, QStringList{out.path("A001_C001.mov")});
    EXPECT_TRUE(again.error.contains("A001_C001.mov")) << again.error.toStdString();
    EXPECT_EQ(byPath(manifestAt(again.manifestPath)).at("A001_C001.mov").action, "failed");

    const MhlCheck check = verifyMhlHistory(out.root);
    ASSERT_EQ(check.findings.size(), 1u);
    EXPECT_EQ(check.findings[0].kind, MhlFinding::Kind::HashDiffers);
    // The finding quotes the checksum of the first content, which shows that the "failed" entry
    // did not become the new measure. mhlRecordedFiles has to answer the same way.
    EXPECT_TRUE(check.findings[0].text.contains(referenceText(out.files["A001_C001.mov"])));
    EXPECT_EQ(mhlRecordedFiles(out.root).at("A001_C001.mov").xxh64,
              referenceText(out.files["A001_C001.mov"]));
}

// Two runs into one folder: the first is held after it read the history and before it
// wrote; the second must wait for it (and say so), then number its generation after it.
TEST(MhlHistory, ASecondWriterWaitsForTheFirstAndNumbersAfterIt) {
    Outputs out;
    writeFile(out.path("B001.mov"), pattern(300, 7));
    const QDateTime when = QDateTime::currentDateTime();
    QDeadlineTimer deadline(60000); // a broken lock fails the test instead of hanging it
    auto inTime = [&] { return !deadline.hasExpired(); };

    // firstRead tells the test that the first run has reached its hook, and release lets it go on.
    // The shared future allows both runs' hooks to look at the same release.
    std::promise<void> firstRead, release;
    const std::shared_future<void> released = release.get_future().share();
    MhlHooks holdFirst;
    holdFirst.keepWaiting = inTime;
    // A promise can be set once, so this hook must run once per generation. The wait has its own
    // limit in case the test never reaches the release.
    holdFirst.beforeWrite = [&firstRead, released] {
        firstRead.set_value();
        released.wait_for(std::chrono::seconds(60));
    };
    // Filled by the two threads and read after both joins, so they need no lock of their own.
    MhlGeneration a, b;
    std::thread first([&] {
        a = addMhlGeneration(out.root, {out.path("A001_C001.mov")}, kCreator, when, {}, holdFirst);
    });
    ASSERT_EQ(firstRead.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);

    std::promise<QString> waiting;
    // Written in the second thread's hook and read after the join, like the two results.
    bool wrote = false; // by the second before the first was let go
    MhlHooks second;
    second.keepWaiting = inTime;
    // Passes the description of the lock's holder to the test, which waits for it before releasing
    // the first run. That makes sure the second run really met a held lock.
    second.waiting = [&](const QString& holder) { waiting.set_value(holder); };
    second.beforeWrite = [&wrote, released] {
        // A wait of zero seconds is a mere look at the future: not ready means the second run got
        // to its writing step while the first was still held.
        wrote = released.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    };
    std::thread other([&] {
        b = addMhlGeneration(out.root, {out.path("B001.mov")}, kCreator, when, {}, second);
    });
    std::future<QString> said = waiting.get_future();
    ASSERT_EQ(said.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // Both runs are threads of this process, so the holder named to the second one carries the
    // test's own process id.
    EXPECT_TRUE(said.get().contains(QString::number(QCoreApplication::applicationPid())));
    // Has to come before the joins, since the first thread sits in its hook until then and the
    // second waits for the lock.
    release.set_value();
    first.join();
    other.join();

    EXPECT_FALSE(wrote);
    ASSERT_TRUE(a.error.isEmpty()) << a.error.toStdString();
    ASSERT_TRUE(b.error.isEmpty()) << b.error.toStdString();
    EXPECT_EQ(a.sequence, 1);
    EXPECT_EQ(b.sequence, 2);
    const auto chain = chainOf(out.root);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[1].path, QFileInfo(b.manifestPath).fileName());
    const MhlCheck check = verifyMhlHistory(out.root);
    EXPECT_TRUE(check.ok()) << (check.findings.empty() ? check.error.toStdString()
                                                       : check.findings[0].text.toStdString());
    // The lock file must not stay in the folder, which is handed on together with the outputs.
    EXPECT_FALSE(QFileInfo::exists(QDir(out.root).filePath("ascmhl/.reelvane-history.lock")));
    // This step depends on an outside tool, so it is left out where none is found. It works on a
    // copy and leaves the folder under test alone.
    if (!ascmhl::tool().isEmpty()) {
        const ascmhl::Result outside = ascmhl::createOnCopy(out.root);
        EXPECT_EQ(outside.exitCode, 0) << outside.output.toStdString();
    }
}

// A run that died holding the lock does not hold up the next one.
TEST(MhlHistory, ALockLeftByARunThatDiedIsTakenOver) {
    Outputs out;
    // There is no history yet, so the folder for the lock file has to be made by hand.
    ASSERT_TRUE(QDir(out.root).mkpath("ascmhl"));
    const QString lockPath = QDir(out.root).filePath("ascmhl/.reelvane-history.lock");
    QByteArray contents;
    {
        // Takes a real lock to learn what such a file holds, so the forged one below differs in
        // the process id alone. Unlocking removes the file again.
        QLockFile own(lockPath);
        ASSERT_TRUE(own.tryLock(0));
        contents = readFile(lockPath);
        own.unlock();
    }
    // Waiting for the process to finish also collects it, after which its id no longer belongs to
    // a running process.
    QProcess gone; // a process id that no longer runs
    gone.start("true", QStringList());
    ASSERT_TRUE(gone.waitForStarted(10000));
    const qint64 gonePid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(10000));
    const QByteArray ownPid = QByteArray::number(QCoreApplication::applicationPid());
    // The swap below relies on the id being the first line. Should the lock file's layout differ,
    // the test stops here and does not forge something meaningless.
    ASSERT_TRUE(contents.startsWith(ownPid + "\n"));
    // Drops the leading own id and keeps all that follows it, starting with the line break.
    writeFile(lockPath, QByteArray::number(gonePid) + contents.mid(ownPid.size()));

    bool waited = false;
    MhlHooks hooks;
    // A lock whose owner is gone has to be taken over without reporting a wait. The deadline below
    // bounds the run if that does not happen.
    hooks.waiting = [&](const QString&) { waited = true; };
    QDeadlineTimer deadline(30000);
    hooks.keepWaiting = [&] { return !deadline.hasExpired(); };
    const MhlGeneration generation =
        addMhlGeneration(out.root, out.paths(), kCreator, QDateTime::currentDateTime(), {}, hooks);
    EXPECT_TRUE(generation.error.isEmpty()) << generation.error.toStdString();
    EXPECT_EQ(generation.sequence, 1);
    EXPECT_FALSE(waited);
}

// Damage the history check must name. Each starts from two generations, A001 in the first
// and B001 in the second.
TEST(MhlHistory, TheCheckNamesGenerationsThatDoNotAddUp) {
    // One way to damage a good history. The damage function gets the ascmhl folder and the second
    // generation, and expected is a part of the text that some finding must contain.
    struct Case {
        const char* name;
        std::function<void(const QString& history, const MhlGeneration& two)> damage;
        QString expected;
    };
    // Writes the chain with the program's own function, so it stays readable and only its entries
    // are wrong. The damage functions hold this lambda by reference.
    auto chainWith = [](const QString& history, std::vector<MhlChainEntry> entries) {
        writeFile(QDir(history).filePath("ascmhl_chain.xml"), mhlChainXml(entries));
    };
    const std::vector<Case> cases = {
        {"a manifest the chain names is gone",
         [](const QString&, const MhlGeneration& two) { QFile::remove(two.manifestPath); },
         "named in the chain is missing"},
        {"a manifest the chain does not name",
         [&](const QString& history, const MhlGeneration&) {
             // Taking off the last entry leaves the second manifest on disk with nothing that
             // names it.
             auto chain = *parseMhlChain(readFile(QDir(history).filePath("ascmhl_chain.xml")));
             chain.pop_back();
             chainWith(history, chain);
         },
         "is not in the chain"},
        {"a generation number skipped",
         [&](const QString& history, const MhlGeneration& two) {
             // Exchanges the four-digit number: "0002_Day 1_..." becomes "0003_Day 1_...". Number
             // and path in the chain follow, and the manifest's bytes stay as they are, so its C4
             // ID still fits and the gap is what remains to be found.
             const QString renamed = QFileInfo(two.manifestPath).fileName().replace(0, 4, "0003");
             QFile::rename(two.manifestPath, QDir(history).filePath(renamed));
             auto chain = *parseMhlChain(readFile(QDir(history).filePath("ascmhl_chain.xml")));
             chain.back().sequence = 3;
             chain.back().path = renamed;
             chainWith(history, chain);
         },
         "generation 0002 is missing"},
        {"a generation number given twice",
         [&](const QString& history, const MhlGeneration& two) {
             auto chain = *parseMhlChain(readFile(QDir(history).filePath("ascmhl_chain.xml")));
             // Both entries now claim generation 1, while each still names its own existing file.
             chain.back().sequence = 1;
             chainWith(history, chain);
             Q_UNUSED(two);
         },
         "names generation 0001 more than once"},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, so the damage of one does not carry over into the next.
        Outputs out;
        writeFile(out.path("B001.mov"), pattern(64, 3));
        ASSERT_TRUE(addMhlGeneration(out.root, {out.path("A001_C001.mov")}, kCreator,
                                     QDateTime::currentDateTime())
                        .error.isEmpty());
        const MhlGeneration two = addMhlGeneration(out.root, {out.path("B001.mov")}, kCreator,
                                                   QDateTime::currentDateTime());
        ASSERT_TRUE(two.error.isEmpty());
        // Shows that the history was in order before the damage, so the finding must come from it.
        ASSERT_TRUE(verifyMhlHistory(out.root).ok()) << c.name;
        c.damage(QDir(out.root).filePath("ascmhl"), two);
        const MhlCheck check = verifyMhlHistory(out.root);
        QStringList texts;
        for (const MhlFinding& finding : check.findings)
            texts << finding.text;
        // Searches all texts together, since one kind of damage may lead to more than one finding.
        EXPECT_TRUE(texts.join('\n').contains(c.expected))
            << c.name << ": " << texts.join(" | ").toStdString() << check.error.toStdString();
        EXPECT_FALSE(check.ok()) << c.name;
    }
}

// Two runs that both wrote a generation 0002 from one reading of the history, as happened
// before the lock: the manifest the chain does not name still counts, so a file only it
// records is checked.
TEST(MhlHistory, AManifestHiddenBehindATakenNumberIsStillChecked) {
    Outputs out;
    writeFile(out.path("B001.mov"), pattern(64, 3));
    writeFile(out.path("C001.mov"), pattern(64, 4));
    ASSERT_TRUE(addMhlGeneration(out.root, {out.path("A001_C001.mov")}, kCreator,
                                 QDateTime::currentDateTime())
                    .error.isEmpty());
    const QString history = QDir(out.root).filePath("ascmhl");
    // Kept so the chain can be set back to one generation, the state that two runs reading at the
    // same time would both have seen.
    const QByteArray chainBefore = readFile(QDir(history).filePath("ascmhl_chain.xml"));
    const MhlGeneration hidden =
        addMhlGeneration(out.root, {out.path("B001.mov")}, kCreator,
                         QDateTime(QDate(2026, 3, 14), QTime(10, 0), Qt::UTC));
    ASSERT_TRUE(hidden.error.isEmpty());
    const QByteArray hiddenManifest = readFile(hidden.manifestPath);
    // Taking the manifest away and restoring the chain undoes the second generation, so the next
    // run gives out number 2 again.
    QFile::remove(hidden.manifestPath);
    writeFile(QDir(history).filePath("ascmhl_chain.xml"), chainBefore);
    // The hour differs from the hidden run's, 11:00 against 10:00. That gives the two manifests
    // different file names, and both can lie in the folder under number 0002.
    ASSERT_EQ(addMhlGeneration(out.root, {out.path("C001.mov")}, kCreator,
                               QDateTime(QDate(2026, 3, 14), QTime(11, 0), Qt::UTC))
                  .sequence,
              2);
    writeFile(hidden.manifestPath, hiddenManifest);
    writeFile(out.path("B001.mov"), pattern(64, 5)); // damaged; only the hidden one knows it

    const MhlCheck check = verifyMhlHistory(out.root);
    std::map<MhlFinding::Kind, QStringList> found;
    for (const MhlFinding& finding : check.findings)
        found[finding.kind] << finding.text;
    // C001.mov and A001_C001.mov are unchanged, so the one difference must be B001.mov, which no
    // manifest named in the chain lists.
    EXPECT_EQ(found[MhlFinding::Kind::HashDiffers].size(), 1);
    EXPECT_TRUE(found[MhlFinding::Kind::HashDiffers].value(0).startsWith("B001.mov"));
    const QString damage = found[MhlFinding::Kind::HistoryDamaged].join('\n');
    EXPECT_TRUE(damage.contains("generation 0002 has 2 manifests")) << damage.toStdString();
    EXPECT_TRUE(damage.contains("is not in the chain")) << damage.toStdString();
}

// A name an XML document cannot hold is left out and said, never written altered; names
// with spaces at their ends come back as they were written.
TEST(MhlHistory, NamesAManifestCannotHoldAreLeftOutAndSaid) {
    Outputs out;
    // The file itself can be created with this control character in its name; it is the XML that
    // has no way to hold it.
    const QString control = out.path(QString("bell\x07name.mov"));
    const QString spaced = out.path(" spaced .mov");
    writeFile(control, "x");
    writeFile(spaced, "y");
    const MhlGeneration generation =
        addMhlGeneration(out.root, {out.path("A001_C001.mov"), control, spaced}, kCreator,
                         QDateTime::currentDateTime());
    // One such name does not stop the run. The other two files are recorded, and the error tells
    // which one was left out.
    ASSERT_FALSE(generation.manifestPath.isEmpty()) << generation.error.toStdString();
    EXPECT_EQ(generation.unrecordable, QStringList{control});
    // The message spells the character as the visible text \x07, so the name can be read in a log.
    EXPECT_TRUE(generation.error.contains("bell\\x07name.mov")) << generation.error.toStdString();
    const auto hashes = byPath(manifestAt(generation.manifestPath));
    EXPECT_EQ(hashes.size(), 2u);
    EXPECT_EQ(hashes.count(" spaced .mov"), 1u);
    // "bellname" is what would appear if the character were silently dropped and the file recorded
    // under a name it does not have.
    EXPECT_FALSE(readFile(generation.manifestPath).contains("bellname"));
    EXPECT_TRUE(verifyMhlHistory(out.root).ok());

    // Nothing but such names: no history at all.
    Outputs alone;
    // A tab is legal in XML text but is refused here as well. It is the only file passed, so
    // nothing is left to record.
    const QString only = alone.path(QString("tab\tname.mov"));
    writeFile(only, "z");
    const MhlGeneration none =
        addMhlGeneration(alone.root, {only}, kCreator, QDateTime::currentDateTime());
    EXPECT_TRUE(none.manifestPath.isEmpty());
    EXPECT_TRUE(none.error.contains("tab\\x09name.mov")) << none.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(alone.path("ascmhl")));

    // The second name has a character outside the basic plane, held in a QString as two
    // surrogates. A proper pair is accepted, while the lone surrogate below is not.
    for (const QString& text :
         {QString("ok name é.mov"), QString::fromUtf8("\xF0\x9F\x8E\xAC.mov")})
        EXPECT_TRUE(mhlCanHold(text)) << text.toStdString();
    // XML parsers turn a carriage return into a line feed, so such a name would come back altered.
    // U+FFFE and a single surrogate are not XML characters at all.
    for (const QString& text : {QString("a\nb"), QString("a\rb"), QString(QChar(0xFFFE)),
                                QString(QChar(0xD800)) + "x", QString(QChar(0x85))})
        EXPECT_FALSE(mhlCanHold(text)) << text.toStdString();
}

TEST(MhlHistory, AlteredManifestOrChainIsReportedAndNotTrusted) {
    Outputs out;
    const MhlGeneration one =
        addMhlGeneration(out.root, out.paths(), kCreator, QDateTime::currentDateTime());
    ASSERT_TRUE(one.error.isEmpty());
    // Someone "fixes" a checksum in the manifest to match a changed file.
    QByteArray manifest = readFile(one.manifestPath);
    const QString old = referenceText(out.files["A001_C001.mov"]);
    // Sixteen digits are replaced by sixteen others, so the manifest still parses and keeps its
    // length. What gives it away is the C4 ID in the chain.
    manifest.replace(old.toLatin1(), QByteArray(16, 'a'));
    writeFile(one.manifestPath, manifest);

    const MhlCheck check = verifyMhlHistory(out.root);
    ASSERT_GE(check.findings.size(), 1u);
    // Damage to the history has to come first in the list, before findings about files that rest
    // on the altered record.
    EXPECT_EQ(check.findings[0].kind, MhlFinding::Kind::HistoryDamaged);
    EXPECT_TRUE(check.findings[0].text.contains("changed")) << check.findings[0].text.toStdString();
    // Nor is the altered manifest trusted for what files hold: a run skipping recorded files
    // hears the history is damaged, and no generation is added on top of it.
    QString error;
    // Called for its error alone; what it returns plays no part here.
    mhlRecordedFiles(out.root, &error);
    EXPECT_TRUE(error.contains("is not what the chain recorded")) << error.toStdString();
    const MhlGeneration onTop =
        addMhlGeneration(out.root, out.paths(), kCreator, QDateTime::currentDateTime());
    EXPECT_TRUE(onTop.manifestPath.isEmpty());
    EXPECT_TRUE(onTop.error.contains("damaged")) << onTop.error.toStdString();

    // A chain that cannot be read stops both verifying and adding, and is left as it is.
    const QString chainPath = QDir(out.root).filePath("ascmhl/ascmhl_chain.xml");
    // The XML breaks off after an opening tag, so it starts like a chain but cannot be parsed to
    // its end.
    writeFile(chainPath, "<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\"><hashlist>");
    EXPECT_FALSE(verifyMhlHistory(out.root).error.isEmpty());
    const MhlGeneration refused =
        addMhlGeneration(out.root, out.paths(), kCreator, QDateTime::currentDateTime());
    EXPECT_FALSE(refused.error.isEmpty());
    EXPECT_TRUE(refused.manifestPath.isEmpty());
    // The refused runs left no second manifest, and the broken chain is still there for someone to
    // look into.
    EXPECT_EQ(QDir(QDir(out.root).filePath("ascmhl")).entryList({"*.mhl"}, QDir::Files).size(), 1);
    EXPECT_EQ(readFile(chainPath),
              QByteArray("<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\"><hashlist>"));
}

TEST(MhlHistory, WritesNothingForFilesItCannotRecord) {
    Outputs out;
    // Lies beside the root and not under it, so it has no path relative to the root that stays
    // inside.
    const QString outside = out.dir.filePath("elsewhere.mov");
    writeFile(outside, "x");
    for (const QString& bad : {outside, out.path("never-written.mov")}) {
        // The good file comes first, yet one file outside the root or absent refuses the whole
        // generation. A name XML cannot hold is treated differently: it is skipped and the rest is
        // recorded.
        const MhlGeneration generation = addMhlGeneration(
            out.root, {out.path("A001_C001.mov"), bad}, kCreator, QDateTime::currentDateTime());
        EXPECT_FALSE(generation.error.isEmpty()) << bad.toStdString();
        // Not even the ascmhl folder may appear, so after a refusal the outputs look as if no
        // history had been asked for.
        EXPECT_FALSE(QFileInfo::exists(QDir(out.root).filePath("ascmhl"))) << bad.toStdString();
    }
    EXPECT_FALSE(verifyMhlHistory(out.root).error.isEmpty()); // no history to check
}

TEST(MhlHistory, StopsWhenAskedWhileHashing) {
    Outputs out;
    qint64 seen = 0;
    // The callback gets the number of bytes done and stops the run by returning false. The outputs
    // add up to more than 4 MiB, so the 1 MiB mark is passed while hashing is still going on.
    const MhlGeneration generation = addMhlGeneration(
        out.root, out.paths(), kCreator, QDateTime::currentDateTime(), [&](qint64 done) {
            seen = done;
            return done < 1024 * 1024;
        });
    EXPECT_FALSE(generation.error.isEmpty());
    EXPECT_GT(seen, 0);
    EXPECT_FALSE(QFileInfo::exists(QDir(out.root).filePath("ascmhl")));
}

// The record uses checksums the render took while it went on, but only for files unchanged
// since: one rewritten in between (same name, new content) is read again.
TEST(MhlHistory, ChecksumsTakenEarlierAreUsedOnlyForUnchangedFiles) {
    Outputs out;
    OutputHasher hasher;
    for (const QString& path : out.paths())
        hasher.add(path);
    const OutputHasher::Done done = hasher.wait();
    EXPECT_TRUE(done.errors.empty());
    ASSERT_EQ(done.checksums.size(), out.files.size());
    // Results are found under the absolute path, so the lookup has to build its key in the same
    // way.
    for (const auto& [name, bytes] : out.files)
        EXPECT_EQ(done.checksums.at(QFileInfo(out.path(name)).absoluteFilePath()).xxh64,
                  referenceXxh64(bytes))
            << name.toStdString();

    // A checksum the record must not recompute is taken as given: a wrong one shows it was.
    KnownChecksums known = done.checksums;
    const QString kept = QFileInfo(out.path("A001_C001.mov")).absoluteFilePath();
    // Makes the known checksum wrong by one bit. If it turns up in the manifest, the file was not
    // read again.
    known[kept].xxh64 ^= 1;
    const QString rewritten = out.path("Kärte B/B002 clip, take \"2\".mov");
    const QByteArray newBytes = pattern(4 * 1024 * 1024 + 17, 99); // same size, new content
    writeFile(rewritten, newBytes);
    // The size is the same as before, and a quick rewrite could fall into the same time stamp.
    // Moving the modification time five seconds ahead makes the change visible whatever the file
    // system's resolution.
    QFile touched(rewritten);
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(5),
                                    QFileDevice::FileModificationTime));
    touched.close();

    const MhlGeneration generation = addMhlGeneration(out.root, out.paths(), kCreator,
                                                      QDateTime::currentDateTime(), {}, {}, known);
    ASSERT_TRUE(generation.error.isEmpty()) << generation.error.toStdString();
    const auto hashes = byPath(manifestAt(generation.manifestPath));
    // Three outcomes in one manifest: the altered value is passed through, the rewritten file is
    // hashed afresh, and the empty file keeps its earlier checksum.
    EXPECT_EQ(hashes.at("A001_C001.mov").xxh64, xxh64Text(known[kept].xxh64));
    EXPECT_EQ(hashes.at("Kärte B/B002 clip, take \"2\".mov").xxh64, referenceText(newBytes));
    EXPECT_EQ(hashes.at("empty.mov").xxh64, referenceText(QByteArray()));

    // Stopping applies to known files too: nothing is written.
    Outputs again;
    OutputHasher second;
    for (const QString& path : again.paths())
        second.add(path);
    // With all checksums known, little or nothing has to be read, yet the callback must still be
    // asked and its false must end the run before anything is written.
    const MhlGeneration stopped = addMhlGeneration(
        again.root, again.paths(), kCreator, QDateTime::currentDateTime(),
        [](qint64) { return false; }, {}, second.wait().checksums);
    EXPECT_EQ(stopped.error, "stopped");
    EXPECT_FALSE(QFileInfo::exists(QDir(again.root).filePath("ascmhl")));
}

TEST(OutputHasher, AFileThatCannotBeReadIsNamedAndAStoppedOneLeavesNothing) {
    Outputs out;
    OutputHasher hasher;
    // Made absolute because errors, like checksums, are looked up by absolute path.
    const QString absent = QFileInfo(out.path("never written.mov")).absoluteFilePath();
    hasher.add(absent);
    hasher.add(out.path("empty.mov"));
    // The absent file comes first in the queue and must not keep the next one from being hashed.
    OutputHasher::Done done = hasher.wait();
    ASSERT_EQ(done.errors.count(absent), 1u);
    EXPECT_TRUE(done.errors.at(absent).contains("never written.mov"))
        << done.errors.at(absent).toStdString();
    EXPECT_EQ(done.checksums.count(absent), 0u);
    EXPECT_EQ(done.checksums.size(), 1u);

    // A file added after the stop is not hashed, and wait() still returns. It gives the results
    // gathered so far, so the count stays at the one from before.
    hasher.stop();
    hasher.add(out.path("A001_C001.mov"));
    done = hasher.wait();
    EXPECT_EQ(done.checksums.size(), 1u); // only the one taken before the stop
    EXPECT_TRUE(hasher.stopped());
}

} // namespace
