#include "ffmpeg/installplan.h"

#include <gtest/gtest.h>

namespace {

TEST(InstallPlan, BuiltInEndpointsAreHttps) {
    const DownloadPolicy policy = DownloadPolicy::builtIn();
    EXPECT_FALSE(policy.allowLoopbackHttp);
    EXPECT_EQ(endpointUrl(policy.macHost, endpoints::macFFmpeg, policy).toString(),
              "https://evermeet.cx/ffmpeg/getrelease/ffmpeg/zip");
    EXPECT_EQ(endpointUrl(policy.macHost, endpoints::macFFprobe, policy).toString(),
              "https://evermeet.cx/ffmpeg/getrelease/ffprobe/zip");
    EXPECT_EQ(endpointUrl(policy.winHost, endpoints::winZip, policy).toString(),
              "https://www.gyan.dev/ffmpeg/builds/ffmpeg-release-essentials.zip");
    EXPECT_EQ(endpointUrl(policy.winHost, endpoints::win7z, policy).toString(),
              "https://www.gyan.dev/ffmpeg/builds/ffmpeg-release-full.7z");
}

TEST(InstallPlan, PlainHttpOnlyForTheLoopbackTestServer) {
    DownloadPolicy production = DownloadPolicy::builtIn();
    DownloadPolicy test = production;
    test.allowLoopbackHttp = true;

    EXPECT_EQ(endpointUrl("127.0.0.1:8080", endpoints::winZip, test).scheme(), "http");
    EXPECT_EQ(endpointUrl("127.0.0.1:8080", endpoints::winZip, production).scheme(), "https");
    EXPECT_EQ(endpointUrl("www.gyan.dev", endpoints::winZip, test).scheme(), "https");

    const struct {
        const char* url;
        bool production;
        bool test;
    } cases[] = {
        {"https://www.gyan.dev/a.zip", true, true},
        {"HTTPS://evermeet.cx/x", true, true},
        {"http://www.gyan.dev/a.zip", false, false},
        {"http://127.0.0.1:9/a.zip", false, true},
        {"http://127.0.0.1.example.com/a.zip", false, false},
        {"http://localhost/a.zip", false, false},
        {"ftp://127.0.0.1/a.zip", false, false},
        {"file:///tmp/a.zip", false, false},
        {"https:///nohost", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isAllowedUrl(QUrl(c.url), production), c.production) << c.url;
        EXPECT_EQ(isAllowedUrl(QUrl(c.url), test), c.test) << c.url;
    }
}

TEST(InstallPlan, ProgressPrefixFollowsTheLocalName) {
    EXPECT_EQ(progressPrefix("/tmp/ffmpeg.zip"), "downloading FFmpeg: ");
    EXPECT_EQ(progressPrefix("/tmp/ffprobe.zip"), "downloading FFprobe: ");
    EXPECT_EQ(progressPrefix("/tmp/essentials.zip"), "downloading FFmpeg / FFprobe: ");
    EXPECT_EQ(progressPrefix("/tmp/full.7z"), "downloading FFmpeg / FFprobe: ");
}

TEST(InstallPlan, ProgressText) {
    // 81920 bytes come in ten chunks: 0% before the first, 90% before the last.
    for (int chunk = 0; chunk < 10; ++chunk)
        EXPECT_EQ(progressText("p: ", chunk, 81920, chunk * 8192),
                  "p: " + QString::number(chunk * 10) + "%");
    // An odd length rounds down, never up to 100% before the end.
    EXPECT_EQ(progressText("p: ", 2, 3 * 8192 + 1, 2 * 8192), "p: 66%");
    // Without a length the amount received so far is shown.
    EXPECT_EQ(progressText("p: ", 0, 0, 0), "p: 0.0 MB");
    EXPECT_EQ(progressText("p: ", 300, 0, 2'500'000), "p: 2.5 MB");
}

} // namespace
