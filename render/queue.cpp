// Placeholder until the render queue lands.
#include "app/mywindow.h"

void Mywindow::render_the_stuff() {}
void Mywindow::fireFF() {}
void Mywindow::readStdOutput(QProcess*) {}
void Mywindow::renderdone(int, QProcess::ExitStatus) {}
