package com.tolvexan.internal.jniinterface;

import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;

/** The fallback class of the older contact card-reader bridge: its table lacks verify_extend and touch. */
public class SmartCardInterface {
    /** Each reader event as {slot, event}, in arrival order. */
    public static final BlockingQueue<int[]> EVENTS = new LinkedBlockingQueue<>();

    public static native int queryMaxNumber();
    public static native int queryPresence(int slot);
    public static native int open(int slot);
    public static native int close(int handle);
    public static native int powerOn(int handle, byte[] atr, SmartCardSlotInfo info);
    public static native int powerOff(int handle);
    public static native int setSlotInfo(int handle, SmartCardSlotInfo info);
    public static native int transmit(int handle, byte[] command, byte[] response);
    public static native int read(int handle, int address, byte[] buffer, int type);
    public static native int write(int handle, int address, byte[] buffer, int type);
    public static native int verify(int handle, byte[] data);
    public static native int setCardInfo(int handle, int a, int b);

    static void callBack(int slot, int event) {
        EVENTS.add(new int[] {slot, event});
    }
}
