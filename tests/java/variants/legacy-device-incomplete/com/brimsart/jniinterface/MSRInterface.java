package com.brimsart.jniinterface;

/** An application's primary magnetic-stripe class that lacks getTrackData, so that registering the table fails. */
public class MSRInterface {
    public static native int open();
    public static native int close();
    public static native int getTrackError(int track);
    public static native int getTrackDataLength(int track);
}
