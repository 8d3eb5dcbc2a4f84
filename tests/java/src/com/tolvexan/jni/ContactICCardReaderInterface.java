package com.tolvexan.jni;

/** The Java side of the newer contact card-reader bridge. */
public class ContactICCardReaderInterface {
    public static native int init();
    public static native int terminate();
    public static native int pollEvent(int timeoutMs, SmartCardEvent event);
    public static native int queryMaxNumber();
    public static native int queryPresence(int slot);
    public static native int open(int slot);
    public static native int close(int handle);
    public static native int powerOn(int handle, byte[] atr, ContactICCardSlotInfo slotInfo);
    public static native int powerOff(int handle);
    public static native int setSlotInfo(int handle, ContactICCardSlotInfo slotInfo);
    public static native int transmit(int handle, byte[] command, int length, byte[] response);
}
