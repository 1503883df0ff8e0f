using System;
using System.Globalization;
using System.Text;
using Newtonsoft.Json;
using Newtonsoft.Json.Serialization;

namespace KavoGrowTool
{
    // Names of the plug-in's JSON texts: the server expects snake case.
    public static class ServiceNaming
    {
        public const string WordSeparator = "_";

        // Every upper-case letter after the first starts a new word.
        public static string ToSnakeCase(string name)
        {
            var result = new StringBuilder(name.Length + 4);
            for (int i = 0; i < name.Length; ++i)
            {
                char c = name[i];
                if (i > 0 && CharUnicodeInfo.GetUnicodeCategory(c) == UnicodeCategory.UppercaseLetter)
                    result.Append(WordSeparator);
                result.Append(char.ToLower(c, CultureInfo.CurrentCulture));
            }
            return result.ToString();
        }

        public static string FromSnakeCase(string name)
        {
            var result = new StringBuilder(name.Length);
            foreach (string part in name.Split(new[] {WordSeparator}, StringSplitOptions.RemoveEmptyEntries))
                result.Append(CapitalizeFirst(part));
            return result.ToString();
        }

        public static string CapitalizeFirst(string part)
        {
            if (part.Length == 0)
                return part;
            string first = char.ToUpper(part[0], CultureInfo.CurrentCulture).ToString();
            return part.Length == 1 ? first : first + part.Substring(1);
        }
    }

    // The library's default resolution (public instance members, contracts
    // cached across resolvers of one kind) under snake-case names.
    public class SnakeCaseContractResolver : DefaultContractResolver
    {
#pragma warning disable 618 // the shared cache is what the services ask for
        public SnakeCaseContractResolver() : base(true) {}
#pragma warning restore 618

        protected override string ResolvePropertyName(string propertyName) { return ServiceNaming.ToSnakeCase(propertyName); }

        // Only record properties are renamed: a dictionary's keys are the
        // caller's own texts (analytics property names such as "Launch Count").
        protected override JsonDictionaryContract CreateDictionaryContract(Type objectType)
        {
            JsonDictionaryContract contract = base.CreateDictionaryContract(objectType);
            contract.PropertyNameResolver = null;
            return contract;
        }
    }

    // Declared beside the snake-case resolver for names coming back from the server.
    public class FromSnakeCaseContractResolver : DefaultContractResolver
    {
#pragma warning disable 618
        public FromSnakeCaseContractResolver() : base(true) {}
#pragma warning restore 618

        protected override string ResolvePropertyName(string propertyName) { return ServiceNaming.FromSnakeCase(propertyName); }
    }

    // The two settings objects the services share: the library's defaults with
    // snake-case record names.
    public static class ServiceJsonSettings
    {
        public static JsonSerializerSettings Create()
        {
            return new JsonSerializerSettings {ContractResolver = new SnakeCaseContractResolver()};
        }
    }
}
