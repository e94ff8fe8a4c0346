/*
 * Runs Downloader against a small HTTP server on the loopback address and checks the outcome, the
 * progress texts, the files left in a temporary folder and the requests the server saw. A download
 * returns only when it has ended, so a test sets up its routes first and looks at the results
 * right after the call. The fixture's callbacks append to lists that grow over all downloads of
 * one test. The last test covers the checksum parser alone, without a server.
 */
#include "ffmpeg/downloader.h"

#include "testserver.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using Outcome = DownloadResult::Outcome;

// Multiplying by 7 alone would repeat every 256 bytes; the i / 251 term shifts the sequence, so a
// lost, repeated or swapped chunk changes the data. Byte 0 is 0, while byte 8192, the first of the
// second chunk, is 32.
QByteArray pattern(int size) {
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 251) & 0xff);
    return data;
}

// The marker keeps a missing file from comparing equal to an empty one.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class DownloaderTest : public ::testing::Test {
protected:
    DownloaderTest() : downloader(policy()) {
        downloader.started = [this](const QString& path) { startedWith << path; };
        downloader.progress = [this](const QString& text) { texts << text; };
        downloader.transferTimeoutMs = 5000;
    }
    // The built-in policy refuses plain HTTP even to this machine, as
    // PlainHttpIsRefusedBeforeAnyRequest shows, so the test server needs this one exception. The
    // other rules stay as they are built in.
    static DownloadPolicy policy() {
        DownloadPolicy p = DownloadPolicy::builtIn();
        p.allowLoopbackHttp = true;
        return p;
    }
    // Blocks until the download has ended. The target's folder must exist, since a missing one
    // gives WriteError.
    DownloadResult get(const QString& path, const QString& file) {
        return downloader.download(QUrl(server.url(path)), dir.filePath(file));
    }

    QTemporaryDir dir{QDir::tempPath() + "/down load é XXXXXX"};
    TestServer server;
    Downloader downloader;
    QStringList texts;
    QStringList startedWith;
};

// 81920 bytes are ten chunks of 8192. Each text counts the bytes before its chunk, so the first
// says 0%, the last 90%, and 100% is never shown.
TEST_F(DownloaderTest, TenChunksShowZeroToNinetyPercent) {
    const QByteArray body = pattern(81920);
    TestServer::Route r{200, body};
    r.pieces = 7; // the network's pieces do not decide the chunks
    server.route("/ffmpeg/getrelease/ffmpeg/zip", r);

    const DownloadResult result = get("/ffmpeg/getrelease/ffmpeg/zip", "ffmpeg.zip");
    ASSERT_TRUE(result.ok()) << downloadFailureMessage(result).toStdString();
    QStringList expected;
    for (int i = 0; i < 10; ++i)
        expected << QString("downloading FFmpeg: %1%").arg(i * 10);
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(startedWith, QStringList{QFileInfo(dir.filePath("ffmpeg.zip")).absoluteFilePath()});
    EXPECT_EQ(readAll(dir.filePath("ffmpeg.zip")), body);
    EXPECT_FALSE(result.checksumVerified) << "this server publishes no checksum";
}

// Without a length there is no percentage to work out, so the texts give megabytes. 300000 bytes
// are 36 chunks of 8192 and a rest of 5088. Thirteen chunks make 106496 bytes, shown as 0.1 MB.
TEST_F(DownloaderTest, WithoutLengthShowsMegabytesAndReplacesAnEarlierFile) {
    const QByteArray body = pattern(300000);
    TestServer::Route r{200, body};
    r.sendLength = false;
    server.route("/a.7z", r);
    QFile old(dir.filePath("full.7z"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Longer than the new body, so old bytes left behind at the end would make the comparison
    // fail.
    old.write(pattern(500000));
    old.close();

    ASSERT_TRUE(get("/a.7z", "full.7z").ok());
    ASSERT_EQ(texts.size(), 37); // 36 full chunks and the rest
    EXPECT_EQ(texts.first(), "downloading FFmpeg / FFprobe: 0.0 MB");
    EXPECT_EQ(texts[13], "downloading FFmpeg / FFprobe: 0.1 MB");
    EXPECT_EQ(texts.last(), "downloading FFmpeg / FFprobe: 0.3 MB");
    EXPECT_EQ(readAll(dir.filePath("full.7z")), body);
}

// No route is set, so the server answers 404 with a body that names the path; both must reach the
// user's message.
TEST_F(DownloaderTest, ErrorStatusReportsCodeAndBodyAndWritesNothing) {
    const DownloadResult result = get("/nothing.zip", "essentials.zip");
    EXPECT_EQ(result.outcome, Outcome::HttpError);
    EXPECT_EQ(result.status, 404);
    EXPECT_EQ(downloadFailureMessage(result),
              "Download failed: status code 404\nnot here: /nothing.zip");
    EXPECT_TRUE(startedWith.isEmpty()) << "no progress dialog for a failed request";
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("essentials.zip")));
}

TEST_F(DownloaderTest, PublishedChecksumIsChecked) {
    const QByteArray body = pattern(20000);
    const QByteArray good = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
    server.serve("/good.zip", body);
    // The checksum is looked for at the archive's address with .sha256 added. Capital letters and
    // a file name after the digest must not stop it from matching.
    server.serve("/good.zip.sha256", good.toUpper() + "  ffmpeg-release-essentials.zip\n");
    server.serve("/bad.zip", body);
    // A well-formed digest that does not belong to the body, so the failure comes from the
    // comparison and not from parsing.
    server.serve("/bad.zip.sha256", QByteArray(64, 'a'));

    const DownloadResult ok = get("/good.zip", "good.zip");
    EXPECT_TRUE(ok.ok());
    EXPECT_TRUE(ok.checksumVerified);

    const DownloadResult bad = get("/bad.zip", "bad.zip");
    EXPECT_EQ(bad.outcome, Outcome::ChecksumMismatch);
    EXPECT_EQ(downloadFailureMessage(bad), "The downloaded file does not match its published "
                                           "checksum; nothing was installed.");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("bad.zip")));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"good.zip"})
        << "no partial or temporary file is left behind";
}

TEST_F(DownloaderTest, RedirectsAreFollowedOnlyToAllowedAddresses) {
    const QByteArray body = pattern(9000);
    server.serve("/real.zip", body);
    server.redirect("/moved.zip", server.url("/real.zip"));
    server.redirect("/relative.zip", "/real.zip");
    // Names under .invalid never resolve, so following this redirect could only end in a network
    // error. Refused therefore shows that the address was judged before any connection.
    server.redirect("/insecure.zip", "http://example.invalid/real.zip");

    EXPECT_TRUE(get("/moved.zip", "a.zip").ok());
    EXPECT_EQ(readAll(dir.filePath("a.zip")), body);
    EXPECT_TRUE(get("/relative.zip", "b.zip").ok());

    const DownloadResult refused = get("/insecure.zip", "c.zip");
    EXPECT_EQ(refused.outcome, Outcome::Refused);
    EXPECT_TRUE(downloadFailureMessage(refused).contains("http://example.invalid/real.zip"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("c.zip")));
}

TEST_F(DownloaderTest, PlainHttpIsRefusedBeforeAnyRequest) {
    // This downloader has the built-in policy without the fixture's exception. The empty request
    // list shows that not even the checksum was asked for.
    Downloader production(DownloadPolicy::builtIn());
    const DownloadResult r =
        production.download(QUrl(server.url("/real.zip")), dir.filePath("x.zip"));
    EXPECT_EQ(r.outcome, Outcome::Refused);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(DownloaderTest, BrokenTransfersLeaveNoFile) {
    TestServer::Route cut{200, pattern(50000)};
    // The server announces 50000 bytes but sends 20000, so the missing part can be told from the
    // length.
    cut.truncateTo = 20000;
    server.route("/cut.zip", cut);
    const DownloadResult r = get("/cut.zip", "cut.zip");
    EXPECT_EQ(r.outcome, Outcome::Incomplete);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("cut.zip")));

    // A server that goes silent mid-body does not hold the program forever.
    TestServer::Route silent = cut;
    // The connection now stays open after the 20000 bytes, so only the transfer timeout can end
    // the download. 700 ms instead of the fixture's 5000 keeps the wait short.
    silent.stall = true;
    server.route("/silent.zip", silent);
    downloader.transferTimeoutMs = 700;
    EXPECT_EQ(get("/silent.zip", "silent.zip").outcome, Outcome::Incomplete);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("silent.zip")));

    // A port where nothing listens.
    QTcpServer closed;
    // Port 0 lets the system pick a free port; closing the server again leaves a number on which a
    // connection is refused.
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    const DownloadResult none = downloader.download(
        QUrl(QString("http://127.0.0.1:%1/x.zip").arg(port)), dir.filePath("x.zip"));
    EXPECT_EQ(none.outcome, Outcome::NetworkError);
    EXPECT_EQ(downloadFailureMessage(none), "Something went wrong downloading...");
}

// A server error on the checksum beside the archive does not stop the download; one on the
// archive itself is shown with its status and body.
TEST_F(DownloaderTest, ServerErrorsOnTheChecksumAndOnTheArchive) {
    const QByteArray body = pattern(20000);
    struct Case {
        const char* name;
        int checksumStatus;
        int archiveStatus;
        Outcome outcome;
        QString message;
    };
    const Case cases[] = {
        {"checksum 503, archive fine", 503, 200, Outcome::Saved, ""},
        {"checksum 500, archive 502", 500, 502, Outcome::HttpError,
         "Download failed: status code 502\nupstream down"},
        {"no checksum, archive 503", 404, 503, Outcome::HttpError,
         "Download failed: status code 503\nupstream down"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both routes are set again for each case, since all cases use the same two addresses.
        server.route("/e.zip.sha256", TestServer::Route{c.checksumStatus, "busy"});
        server.route("/e.zip", TestServer::Route{c.archiveStatus,
                                                 c.archiveStatus == 200 ? body : "upstream down"});
        // The first case saves this file. Left in place, it would make the existence check below
        // fail for the error cases.
        QFile::remove(dir.filePath("e.zip"));
        // Only the download's own output is captured, and the capture is ended before the checks.
        testing::internal::CaptureStdout();
        const DownloadResult r = get("/e.zip", "e.zip");
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.outcome, c.outcome) << downloadFailureMessage(r).toStdString();
        EXPECT_EQ(downloadFailureMessage(r), c.message);
        EXPECT_FALSE(r.checksumVerified);
        EXPECT_EQ(QFileInfo::exists(dir.filePath("e.zip")), c.outcome == Outcome::Saved);
        if (c.outcome == Outcome::Saved) {
            EXPECT_EQ(readAll(dir.filePath("e.zip")), body);
        }
        // A 404 only means that no checksum is published, so the notice is required just for the
        // server errors.
        if (c.checksumStatus >= 500) {
            EXPECT_NE(said.find("downloading without a checksum"), std::string::npos) << said;
        }
    }
    // Requests add up over the loop: one for the archive in each of the three cases, whatever the
    // checksum's status was.
    EXPECT_EQ(server.requests().count("/e.zip"), 3) << "the archive is asked for every time";
}

// Quitting the program leaves every event loop, the download's too: what arrived so far is
// not the file, whether or not the server announced a length.
TEST_F(DownloaderTest, ADownloadCutShortByQuittingKeepsNothing) {
    TestServer::Route slow{200, pattern(60000)};
    // With no length announced, the 30000 bytes cannot be recognised as too few by counting; only
    // the interruption itself tells that the body is not whole.
    slow.sendLength = false;
    slow.truncateTo = 30000;
    slow.stall = true; // the rest would come later
    server.route("/slow.zip", slow);
    TestServer::Route silentSum{200, QByteArray(64, 'a')};
    silentSum.sendLength = false;
    // Nothing of the checksum's body is sent and the connection stays open, so the download is
    // still waiting for it when the quit comes.
    silentSum.truncateTo = 0;
    silentSum.stall = true;
    server.route("/quiet.zip.sha256", silentSum);
    server.serve("/quiet.zip", pattern(5000));

    // Resets the quit a test caused, so later event loops run again.
    const auto runAgain = [] {
        // Queued before exec(), the zero timer ends that loop as soon as it runs; without it
        // exec() would not return.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
    };

    // Replaces the fixture's callback for the rest of the test. The list only grows, so its size
    // is 2 once and the later downloads are not interrupted by it.
    downloader.progress = [this](const QString& text) {
        texts << text;
        if (texts.size() == 2)
            QCoreApplication::exit(0);
    };
    const DownloadResult body = get("/slow.zip", "slow.zip");
    // Has to follow each interrupted download before the next one starts, or the quit would reach
    // into that one's event loop.
    runAgain();
    EXPECT_EQ(body.outcome, Outcome::Interrupted);
    EXPECT_GE(texts.size(), 2) << "the quit came in the middle of the body";

    // Cut short while the checksum is still being asked for.
    QTimer::singleShot(200, qApp, [] { QCoreApplication::exit(0); });
    const DownloadResult sum = get("/quiet.zip", "quiet.zip");
    runAgain();
    EXPECT_EQ(sum.outcome, Outcome::Interrupted);
    // The checksum is asked for before the archive, so an interruption there means the archive is
    // never requested.
    EXPECT_FALSE(server.requests().contains("/quiet.zip"));

    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty())
        << QDir(dir.path()).entryList(QDir::Files).join(", ").toStdString();
    // The event loops run as before.
    server.serve("/after.zip", pattern(100));
    EXPECT_TRUE(get("/after.zip", "after.zip").ok());
}

// The missing folder is not created for the caller; the message names the path so the user can see
// what could not be written.
TEST_F(DownloaderTest, UnwritableTargetIsReported) {
    server.serve("/a.zip", pattern(100));
    const DownloadResult r = get("/a.zip", "no such folder/a.zip");
    EXPECT_EQ(r.outcome, Outcome::WriteError);
    EXPECT_TRUE(downloadFailureMessage(r).contains("no such folder"));
}

// The digest must come first, after white space at most, and have exactly 64 hex digits; it is
// returned in small letters. 63 or 65 digits give an empty result, and so does a web page with a
// digest inside it, such as a server may send in place of the checksum.
TEST(PublishedSha256, Parse) {
    const QByteArray hex(64, 'c');
    EXPECT_EQ(parsePublishedSha256(hex), hex);
    EXPECT_EQ(parsePublishedSha256("  " + hex.toUpper() + " *file.zip\r\n"), hex);
    EXPECT_EQ(parsePublishedSha256(hex.left(63)), "");
    EXPECT_EQ(parsePublishedSha256(hex + "0"), "");
    EXPECT_EQ(parsePublishedSha256("<html>" + hex + "</html>"), "");
    EXPECT_EQ(parsePublishedSha256(""), "");
}

} // namespace
