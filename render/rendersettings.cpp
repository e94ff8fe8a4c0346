#include "render/rendersettings.h"

#include "settings/keys.h"
#include "settings/prefs.h"

RenderSettings RenderSettings::fromPrefs(const Prefs& prefs) {
    RenderSettings s;
    s.colorsystem = prefs.str(keys::colorsystem);
    s.timeForTC = prefs.on(keys::timeForTC);
    s.TCoffset = prefs.str(keys::TCoffset);
    s.TCoffsetDirection = prefs.integer(keys::TCoffsetDirection);
    s.reelname = prefs.str(keys::reelname);
    s.forceSound = prefs.on(keys::forceSound);
    s.spanGoPro = prefs.on(keys::spanGoPro);
    s.retainSub = prefs.on(keys::retainSub);
    s.lastloc = prefs.str(keys::lastloc);
    s.lastinputloc = prefs.str(keys::lastinputloc);
    return s;
}
