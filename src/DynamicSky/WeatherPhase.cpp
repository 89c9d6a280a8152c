/*
 * Loads the weather phases from a sky file. Load logs an unreadable file and leaves the list
 * empty. Read takes a count row, then fifteen rows per phase in a fixed order, one value each.
 */
#include "DynamicSky/WeatherPhase.h"

#include "DynamicSky/SkyFileRows.h"
#include "Framework/PLog.h"

void WeatherPhaseList::Load(const std::string& name) {
    phases.clear();
    SkyFileRows rows;
    if (!rows.Load(name)) {
        CPLog::Instance().Print(0, "Weather file \"%s\" cannot be read; the weather does not change\n", name.c_str());
        return;
    }
    Read(rows);
}

void WeatherPhaseList::Read(SkyFileRows& rows) {
    phases.clear();
    // Next returns the rows themselves, so each value is read from the row just moved to.
    const int count = rows.Next().Int();
    // A phase needs rows: a count beyond what the file holds stops at its end.
    for (int i = 0; i < count && !rows.AtEnd(); ++i) {
        WeatherPhase p;
        p.transition = rows.Next().Float();
        p.meanDuration = rows.Next().Float();
        p.variation = rows.Next().Float();
        p.cloudSet = rows.Next().Text();
        p.kept1 = rows.Next().Int();
        p.kept2 = rows.Next().Int();
        p.kept3 = rows.Next().Float();
        p.kept4 = rows.Next().Float();
        p.kept5 = rows.Next().Int();
        p.kept6 = rows.Next().Float();
        p.kept7 = rows.Next().Int();
        p.hook = rows.Next().Int();
        p.overcast = rows.Next().Int();
        p.probability = rows.Next().Float();
        p.kept8 = rows.Next().Int();
        // AtEnd is checked only before a phase, so a phase whose rows run out partway is still
        // kept, with its missing values read as 0 or empty.
        phases.push_back(p);
    }
}
