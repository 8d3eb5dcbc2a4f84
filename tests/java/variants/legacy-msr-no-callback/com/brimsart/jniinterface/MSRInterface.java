package com.brimsart.jniinterface;

/** An application's primary magnetic-stripe class with every native but without the static callBack. */
public class MSRInterface {
    public static native int open();
    public static native int close();
    public static native int getTrackError(int track);
    public static native int getTrackDataLength(int track);
    public static native int getTrackData(int track, byte[] buffer, int capacity);
}
