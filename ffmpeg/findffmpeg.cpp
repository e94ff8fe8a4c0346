// Placeholder until the locator lands: compiles, does nothing.
#include "ffmpeg/findffmpeg.h"

#include "app/mywindow.h"

FindFFmpeg::FindFFmpeg(Mywindow* parent, bool) : QObject(parent), m_window(parent) {}
bool FindFFmpeg::tryFFmpeg(const QString&) { return false; }
void FindFFmpeg::pickFFmpeg() {}
void FindFFmpeg::warnuser(const QString&, const QString&) {}
bool FindFFmpeg::askuser(const QString&, const QString&, const QString&) { return false; }
void FindFFmpeg::downloadFFmpeg() {}
