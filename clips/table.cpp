// Placeholder until the table lands.
#include "app/mywindow.h"

void Mywindow::displayClips(bool) {}
