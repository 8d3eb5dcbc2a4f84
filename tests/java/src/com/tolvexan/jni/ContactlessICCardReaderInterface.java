package com.tolvexan.jni;

/** The Java side of the newer contactless card-reader bridge. */
public class ContactlessICCardReaderInterface {
    public static native int init();
    public static native int open();
    public static native int close();
    public static native int pollEvent(int timeoutMs, ContactlessEvent event);
    public static native int searchTargetBegin(int cardTypes, int mode, int timeoutMs);
    public static native int searchTargetEnd();
    public static native int attachTarget(byte[] atr);
    public static native int detachTarget();
    public static native int transmit(byte[] command, int length, byte[] response);
    public static native int sendControlCommand(int command, byte[] data, int length);
}
