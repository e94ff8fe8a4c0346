#include "app/shell/firstwindowwithoutopengl.h"

#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Keeps the test process's own value of the variable, whatever the cases do to it.
class SavedVariable {
public:
    SavedVariable() {
        if (qEnvironmentVariableIsSet(kXcbGlIntegrationVariable))
            m_value = qgetenv(kXcbGlIntegrationVariable);
    }
    ~SavedVariable() {
        if (m_value)
            qputenv(kXcbGlIntegrationVariable, *m_value);
        else
            qunsetenv(kXcbGlIntegrationVariable);
    }

private:
    std::optional<QByteArray> m_value;
};

} // namespace

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
// Asked for until the first window exists, then gone, so later programs do not inherit it;
// a second release or the end of the object changes nothing more.
TEST(FirstWindowWithoutOpenGl, AskedUntilReleasedThenGone) {
    SavedVariable saved;
    qunsetenv(kXcbGlIntegrationVariable);
    {
        FirstWindowWithoutOpenGl request;
        EXPECT_EQ(qgetenv(kXcbGlIntegrationVariable), "none");
        request.release();
        EXPECT_FALSE(qEnvironmentVariableIsSet(kXcbGlIntegrationVariable));
        qputenv(kXcbGlIntegrationVariable, QByteArray("xcb_egl")); // set afterwards by someone else
        request.release();
    }
    EXPECT_EQ(qgetenv(kXcbGlIntegrationVariable), "xcb_egl");
    qunsetenv(kXcbGlIntegrationVariable);
    { FirstWindowWithoutOpenGl request; }
    EXPECT_FALSE(qEnvironmentVariableIsSet(kXcbGlIntegrationVariable)) << "released at its end";
}
#endif

// The user's own choice, even an empty one, is theirs: never replaced, never removed.
TEST(FirstWindowWithoutOpenGl, UsersChoiceKept) {
    SavedVariable saved;
    for (const QByteArray value : {QByteArray("xcb_glx"), QByteArray("")}) {
        qputenv(kXcbGlIntegrationVariable, value);
        {
            FirstWindowWithoutOpenGl request;
            EXPECT_EQ(qgetenv(kXcbGlIntegrationVariable), value);
            request.release();
        }
        EXPECT_TRUE(qEnvironmentVariableIsSet(kXcbGlIntegrationVariable)) << value.constData();
        EXPECT_EQ(qgetenv(kXcbGlIntegrationVariable), value);
    }
}
