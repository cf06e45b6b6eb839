// The settings record: twelve global fields in file order, read and written
// in place by every subsystem.
#pragma once

namespace zavo {

extern int port;             // printer port: 1-3 LPT1-LPT3 (4-7 only from the file)
extern int tonespeed;        // dialing speed 0 Default, 1 Slow, 2 Medium, 3 Fast
extern char modemport[5];    // "COM1".."COM4"
extern char speedchar[6];    // modem speed as text
extern char dialzipnum[25];  // number dialed; containing "NULL" selects the direct line
extern char capchar[10];     // "YES" or "NO": capitalize and de-punctuate
extern char mnpchar[30];     // modem setup command without "AT"
extern char standchar[10];   // "YES" or "NO": ask for the standardized address
extern char irqchar[5];      // "IRQ3", "IRQ4", "IRQ5", "IRQ7"
extern char fim[2];          // "N", "A" or "C"
extern char pulse[2];        // "T" or "P"
extern int ljet;             // printer type 1-4

// Loads the record from ZAVO.DAT, creating the file first when it is absent.
// While the last save has failed, the values in memory are kept instead (-1).
int read_default();
// Loads the record from the named file without creating or changing it and
// without a screen: 1 read from the file, 0 no such file (the values of a
// new record), -1 the file cannot be read (nothing changed).
int load_settings(const char* name);
// Writes the record to ZAVO.DAT.
void save_default();
// Forgets that the last save failed, so that the next read_default loads
// the file again: a fresh start, as between test flows.
void forget_failed_save();

}  // namespace zavo
