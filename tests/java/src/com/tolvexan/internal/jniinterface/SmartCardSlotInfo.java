package com.tolvexan.internal.jniinterface;

import com.tolvexan.jni.ContactICCardSlotInfo;

/** The driver's slot parameters under this package's name; the fields are those of the newer class. */
public class SmartCardSlotInfo extends ContactICCardSlotInfo {}
