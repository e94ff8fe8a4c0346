// Placeholder until loading lands.
#include "app/mywindow.h"

void Mywindow::picksource() {}
void Mywindow::getfiles(const QStringList&, const QStringList&) {}
