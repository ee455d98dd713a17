#pragma once

// Opens the standard descriptors that are closed (a launcher may start the
// program with `>&-`) on /dev/null: read-only for standard input,
// write-only for the others, so that reads end at once and writes go
// nowhere. Called before anything opens a file: the first file opened
// takes the lowest free number, and the display connection on descriptor
// 1 or 2 would take a script's print, or on 0 give io.read its events.
void OpenStandardStreams();
