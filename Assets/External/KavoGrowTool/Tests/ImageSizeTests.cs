using System;
using System.Collections.Generic;
using VelmoEngineTests;

namespace KavoGrowTool.Tests
{
    public static class ImageSizeTests
    {
        static byte[] Png(int width, int height)
        {
            var bytes = new List<byte> {0x89, (byte)'P', (byte)'N', (byte)'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13,
                                        (byte)'I', (byte)'H', (byte)'D', (byte)'R'};
            foreach (int value in new[] {width, height})
                bytes.AddRange(new[] {(byte)(value >> 24), (byte)(value >> 16), (byte)(value >> 8), (byte)value});
            bytes.AddRange(new byte[] {8, 6, 0, 0, 0, 0, 0, 0, 0});
            return bytes.ToArray();
        }

        // Start of image, an APP0 segment, then a frame header of the marker
        // (height 300, width 400), an optional fill byte before it.
        static byte[] Jpeg(byte frameMarker, bool fill)
        {
            var bytes = new List<byte> {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10};
            bytes.AddRange(new byte[14]);
            if (fill)
                bytes.Add(0xFF);
            bytes.AddRange(new byte[] {0xFF, frameMarker, 0x00, 0x11, 0x08, 0x01, 0x2C, 0x01, 0x90, 0x03});
            bytes.AddRange(new byte[9]);
            bytes.AddRange(new byte[] {0xFF, 0xDA, 0x00, 0x08});
            return bytes.ToArray();
        }

        static byte[] Cut(byte[] bytes, int length)
        {
            var cut = new byte[length];
            Array.Copy(bytes, cut, length);
            return cut;
        }

        [Test]
        static void SizesComeFromThePngHeaderOrTheFirstJpegFrame()
        {
            byte[] baseline = Jpeg(0xC0, false);
            byte[] noSegment = (byte[])baseline.Clone();
            noSegment[2] = 0x00;
            byte[] scanFirst = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x04, 0x00, 0x00};
            var cases = new List<KeyValuePair<string, KeyValuePair<byte[], ImageSize>>>
            {
                Case("PNG", Png(640, 480), new ImageSize(640, 480)),
                Case("baseline JPEG", baseline, new ImageSize(400, 300)),
                Case("progressive JPEG", Jpeg(0xC2, false), new ImageSize(400, 300)),
                Case("a fill byte before the frame", Jpeg(0xC0, true), new ImageSize(400, 300)),
                Case("a segment not starting 0xFF", noSegment, ImageSize.Empty),
                Case("the scan before any frame", scanFirst, ImageSize.Empty),
                Case("a JPEG cut in its frame header", Cut(baseline, 26), ImageSize.Empty),
                Case("a PNG cut in its header", Cut(Png(640, 480), 20), ImageSize.Empty),
                Case("3 bytes", new byte[] {0x89, (byte)'P', (byte)'N'}, ImageSize.Empty),
                Case("no picture", new byte[] {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, ImageSize.Empty),
                Case("nothing", new byte[0], ImageSize.Empty),
            };
            foreach (var c in cases)
            {
                ImageSize size = PhotoAlbumSaver.GetImageSize(c.Value.Key);
                Assert.AreEqual(c.Value.Value.ToString(), size.ToString(), c.Key);
            }
            Assert.AreEqual(ImageSize.Empty.ToString(), PhotoAlbumSaver.GetImageSize(null).ToString(), "null");
        }

        static KeyValuePair<string, KeyValuePair<byte[], ImageSize>> Case(string name, byte[] bytes, ImageSize size)
        {
            return new KeyValuePair<string, KeyValuePair<byte[], ImageSize>>(name, new KeyValuePair<byte[], ImageSize>(bytes, size));
        }
    }
}

namespace KavoGrowTool.Tests
{
    public static class PhotoAlbumTests
    {
        [Test]
        static void NothingToSaveIsRefusedWithoutANativeCallAndAPictureIsTaken()
        {
            Assert.IsTrue(!PhotoAlbumSaver.SavePngToPhotoAlbum(null, "none"), "null");
            Assert.IsTrue(!PhotoAlbumSaver.SavePngToPhotoAlbum(new byte[0], "empty"), "empty");
            Assert.IsTrue(PhotoAlbumSaver.SavePngToPhotoAlbum(new byte[] {1, 2, 3}, "not a picture"),
                          "the saver takes the bytes; the refusal is only logged");
        }
    }
}
