package com.brimsart.jniinterface;

import java.util.function.IntConsumer;

/** The Java side of the older magnetic-stripe bridge; each swipe arrives through callBack. */
public class MSRInterface {
    /** Receives the value of each swipe notification; called on the reader's thread. */
    public static volatile IntConsumer swipeListener;

    public static native int open();
    public static native int close();
    public static native int getTrackError(int track);
    public static native int getTrackDataLength(int track);
    public static native int getTrackData(int track, byte[] buffer, int capacity);

    static void callBack(int value) {
        IntConsumer listener = swipeListener;
        if (listener != null) listener.accept(value);
    }
}
