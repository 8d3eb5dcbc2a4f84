package com.brimsart.jniinterface;

/**
 * A primary class of the older contact card-reader bridge that lacks the table's first method, so
 * that its registration fails: the bridge must still load and must not fall back to the other class.
 */
public class SmartCardInterface {
    public static native int queryPresence(int slot);
    public static native int open(int slot);
    public static native int close(int handle);
    public static native int transmit(int handle, byte[] command, byte[] response);

    static void callBack(int slot, int event) {}
}
