package com.brimsart.jniinterface;

/** An HSMInterface that lacks most natives of the bridge: registering the bridge's table on it fails. */
public class HSMInterface {
    private HSMInterface() {}

    public static native int open();
    public static native boolean isOpened();
}
