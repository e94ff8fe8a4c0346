#pragma once

#include <QString>

// How one download ended.
struct DownloadResult {
    enum class Outcome {
        Saved,
        NetworkError,     // no answer: no connection, bad address, timeout
        HttpError,        // the server answered with a status of 400 or more
        Refused,          // the address, or a redirect, was not HTTPS
        Incomplete,       // the connection broke, or ended before the announced length
        WriteError,       // the file could not be written
        ChecksumMismatch, // the body differs from the checksum the server publishes
        Interrupted,      // the wait was cut short (the program is quitting)
    };
    Outcome outcome = Outcome::NetworkError;
    int status = 0;
    QString body;   // the server's answer to a failed request (the first 64 KiB)
    QString detail; // what went wrong, for standard output and the message
    bool checksumVerified = false;

    bool ok() const { return outcome == Outcome::Saved; }
};

// The text shown to the user for a failed download.
QString downloadFailureMessage(const DownloadResult& result);
