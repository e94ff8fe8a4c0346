/*
 * Sets an environment variable in the constructor and unsets it in release(), if this object was
 * the one that set it.
 */
#include "app/shell/firstwindowwithoutopengl.h"

#include <QByteArray>
#include <QtGlobal>

FirstWindowWithoutOpenGl::FirstWindowWithoutOpenGl() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // A variable set to an empty value counts as set.
    if (!qEnvironmentVariableIsSet(kXcbGlIntegrationVariable))
        m_requested = qputenv(kXcbGlIntegrationVariable, QByteArray("none"));
#endif
}

FirstWindowWithoutOpenGl::~FirstWindowWithoutOpenGl() {
    release();
}

void FirstWindowWithoutOpenGl::release() {
    if (!m_requested)
        return;
    qunsetenv(kXcbGlIntegrationVariable);
    m_requested = false;
}
