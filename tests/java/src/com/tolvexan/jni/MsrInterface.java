package com.tolvexan.jni;

/** The Java side of the newer magnetic-stripe bridge; tracks 0, 1, 2 are tracks 1, 2, 3. */
public class MsrInterface {
    public static native int open();
    public static native int close();
    public static native int poll(int timeoutMs);
    public static native int cancelPoll();
    public static native int getTrackError(int track);
    public static native int getTrackDataLength(int track);
    public static native int getTrackData(int track, byte[] buffer, int capacity);
}
