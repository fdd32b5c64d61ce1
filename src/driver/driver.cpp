#include "driver/driver.h"

#include "catalogue/catalogue.h"
#include "change/change.h"
#include "services.h"

#include <cstdio>

char BitmapDirectory[256];
LONG ChangeInterval;
LONG LastChangeTime;
int ForceChange;

enum ExitStatus { QuitByKey = 0, BadArgument = 2 };

static bool IsBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

LONG ConvertInterval(const char* text) {
    const std::int64_t limit = std::int64_t(1) << 31;
    while (IsBlank(*text))
        ++text;
    bool negative = *text == '-';
    if (*text == '+' || *text == '-')
        ++text;
    std::int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // Clamping after each digit keeps the value at 2^31 or less, so the next step cannot
        // overflow 64 bits however many digits follow.
        if (value > limit)
            value = limit;
    }
    // The negative side can use the full 2^31, the positive side stops one short: "-9999999999"
    // gives -2147483648, "9999999999" gives 2147483647.
    if (negative)
        return static_cast<LONG>(-value);
    return static_cast<LONG>(value == limit ? limit - 1 : value);
}

static void PrintUsage() {
    PrintFormatted("\nUsage:  Kelvane time");
    PrintFormatted("\nWhere:          time = time in seconds between background changes");
    PrintFormatted("\n                Default = 60 seconds.");
}

static void PrintKeyHelp() {
    PrintFormatted("\n- To terminate program, press Q..");
    PrintFormatted("\n- To force bitmap change, press spacebar");
    PrintFormatted("\n- To re-read Bitmap directory, press R\n");
}

static void FindBitmapDirectory() {
    ULONG bootDrive = 0;
    QueryBootDrive(&bootDrive);
    std::snprintf(BitmapDirectory, sizeof BitmapDirectory, "%c:\\OS2\\BITMAP\\", static_cast<char>(bootDrive + 64));
    PrintFormatted("Boot Drive is: %s\n", BitmapDirectory);
}

static void ChangeBackground(LONG now) {
    ForceChange = 0;
    PickNextPicture();
    SetDesktopBackground();
    // A forced change restarts the interval too, just as a timed one does.
    LastChangeTime = now;
}

void RunRotationLoop() {
    for (;;) {
        if (KeyIsWaiting()) {
            // An extended key's second code (Alt+D 32, Page Down 81, Insert 82)
            // compares equal to ' ', 'Q' and 'R' as well, and acts like them.
            int key = ReadOneKey();
            if (key == ' ')
                ForceChange = 1;
            if (key == 'q' || key == 'Q')
                return;
            if (key == 'r' || key == 'R') {
                ReleaseCatalogue();
                PrintFormatted("\nRereading files");
                ScanBitmapDirectory(BitmapDirectory);
            }
        }
        LONG now = ReadClock();
        // Unsigned: a negative interval is due on every pass, and so is a
        // failed clock (-1).
        ULONG due = ULONG(LastChangeTime) + ULONG(ChangeInterval);
        if (due <= ULONG(now) || ForceChange)
            ChangeBackground(now);
    }
}

static void ShutDown() {
    PrintFormatted("\nShuttingdown...");
    ReleaseCatalogue();
}

int RunKelvane(int argc, char** argv) {
    CurrentIndex = 0;
    PreviousIndex = 0;
    ChangeInterval = 60;
    SeedGenerator(ULONG(ReadClock()));
    ClearScreen();
    FindBitmapDirectory();
    PrintFormatted("\nKelvane ver 0.07  (c) the Kelvane developers");
    PrintFormatted("\nSend comments to the Kelvane project's issue tracker");

    if (argc > 1) {
        LONG interval = ConvertInterval(argv[1]);
        // Text without digits converts to 0 just as "0" does, so both end with the usage text.
        if (interval == 0) {
            PrintUsage();
            // Nothing has been scanned yet, so the catalogue pointer is still null and there is no
            // block to release.
            ShutDown();
            return BadArgument;
        }
        ChangeInterval = interval;
    }
    PrintFormatted("\n%i seconds between .bmp change\n", ChangeInterval);
    PrintKeyHelp();
    ScanBitmapDirectory(BitmapDirectory);
    // The interval counts from here, so with a positive interval the first timed change does not
    // come at once.
    LastChangeTime = ReadClock();
    RunRotationLoop();
    ShutDown();
    return QuitByKey;
}
