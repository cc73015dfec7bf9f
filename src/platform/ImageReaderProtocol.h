#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace platform {

class ImageReaderChannel;

// The messages between the program and its image reader processes, over one
// Unix sequenced-packet socket per reader: one request, then one answer.
//
// A message is one datagram (through the socket or the shared memory of an
// ImageReaderChannel): a fixed header and a QDataStream body, the body
// inline or, when large, in a sealed memfd sent with it. An answer's image
// pixels always travel in a sealed memfd of their own (SCM_RIGHTS) that the
// receiver maps copy-on-write: they are never copied through the socket.
// The receiver checks every size and the seals before it maps anything, so a
// reader gone wrong can answer nonsense but cannot make the program fault.
struct ImageReaderProtocol {
    enum class Call : quint8 {
        TypeIdentifier = 1,
        ImageCount,
        Properties,
        Image,
        // For tests only: the reader crashes, or stops answering.
        Crash,
        Hang,
        // The type identifier and the properties of image 0 of each of
        // several files (`paths`), answered file by file in their order, as
        // a TypeIdentifier answer, then a Properties answer, for each.
        Metadata,
    };

    // The most files one Metadata request names.
    static constexpr int maxBatchPaths = 256;

    struct Request {
        Call call = Call::TypeIdentifier;
        QString path;
        qint32 index = 0;
        qint32 maxSize = 0;
        QStringList paths; // Metadata only
    };

    // Only the member of the request's call is filled.
    struct Answer {
        Call call = Call::TypeIdentifier;
        QString typeIdentifier;
        qint32 imageCount = 0;
        QVariantMap properties;
        QImage image;
        // The call ran into a time bound of the reader's own (a renderer it
        // started overran), so that its empty answer is no plain failure.
        bool timedOut = false;
    };

    enum class Result {
        Done,
        Closed,   // the other end is gone
        TimedOut, // nothing arrived in time
        Failed,   // a malformed message, or the system refused
    };

    static Result send(ImageReaderChannel& channel, const Request& request);
    static Result send(ImageReaderChannel& channel, const Answer& answer);
    // Waits at most `timeoutMs` for the message (without bound when
    // negative), the first `spinMicroseconds` of it without sleeping.
    static Result receive(ImageReaderChannel& channel, Request* request, int timeoutMs, int spinMicroseconds = 0);
    static Result receive(ImageReaderChannel& channel, Answer* answer, int timeoutMs, int spinMicroseconds = 0);

    // How long a reader looks for its next request, and the program for a
    // metadata answer, before sleeping: most metadata answers come within
    // the latter. A reader waits longer, so that calls a few milliseconds
    // apart (the caller's own work between them, a metadata read in this
    // process) find it awake: on a virtual machine a processor that went
    // idle can take a millisecond to wake.
    static constexpr int requestSpinMicroseconds = 5000;
    static constexpr int answerSpinMicroseconds = 2000;
};

} // namespace platform
