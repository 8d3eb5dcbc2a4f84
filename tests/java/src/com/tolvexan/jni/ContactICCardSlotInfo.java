package com.tolvexan.jni;

/** The driver's slot parameters, field for field. */
public class ContactICCardSlotInfo {
    public short FIDI;
    public short EGT;
    public short WI;
    public short WTX;
    public short EDC;
    public short protocol;
    public short power;
    public short conv;
    public short IFSC;
    public long cwt;
    public long bwt;
    public long nSlotInfoItem;
}
